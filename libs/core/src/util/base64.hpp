#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zx {

std::string encode_base64(std::span<const unsigned char> bytes);
std::string encode_base64(std::string_view bytes);

// Strict: the standard alphabet only, "=" only at the very end (once or twice). The caller decides
// whether the length must be a multiple of four.
std::optional<std::string> decode_base64_strict(std::string_view text);

inline constexpr std::string_view kBase64LengthInvalid = "base64 长度无效";
inline constexpr std::string_view kBase64PaddingInvalid = "base64 填充无效";
inline constexpr std::string_view kBase64CharacterInvalid = "base64 字符无效";

// Tolerant of layout: blanks, tabs and line breaks are skipped wherever they stand (wrapped text). What is
// left must be whole groups of four; "=" may end only the final group. Fails with one of the three texts.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace zx
