#pragma once

// Byte arguments of front-end commands (a recording, a photo's pixels). A page may send them as a sequence
// of numbers 0..255, or as one text of standard Base64: the RFC 4648 alphabet, "=" padding to whole groups
// of four, nothing else (no blanks, no line breaks). The text form is about a third of the size of the
// sequence in JSON, which is what lets a one-minute recording fit in one bridge message.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zx::jsonf {

inline constexpr std::string_view kBytesExpected = "a sequence or a base64 text";
inline constexpr std::string_view kBase64Length = "invalid base64 text: its length {} is not a multiple of 4";
inline constexpr std::string_view kBase64Character =
    "invalid base64 text: character {} at offset {} is not in the standard alphabet";
inline constexpr std::string_view kBase64Padding = "invalid base64 text: \"=\" at offset {} before the end";
inline constexpr std::string_view kBase64TrailingBits =
    "invalid base64 text: bits are set after the last byte";

// The bytes, or the reader's error text ("invalid value: integer `256`, expected u8", one of the texts above,
// or "invalid type: …").
std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const nlohmann::json& value);

// The text form alone.
std::expected<std::vector<std::uint8_t>, std::string> decode_padded_base64(std::string_view text);

}  // namespace zx::jsonf
