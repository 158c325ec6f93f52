#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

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

}  // namespace zx
