#include "hid/white_space.hpp"

namespace zx {
namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the well-formed UTF-8 sequence starting at text[pos] and its code point; 0 when malformed.
size_t decode_at(std::string_view text, size_t pos, uint32_t& code_point) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  size_t length = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
  } else {
    return 0;  // four-byte sequences hold no white space
  }
  if (text.size() - pos < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[pos + i]);
    if ((byte & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return length;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    uint32_t c = 0;
    const size_t length = decode_at(text, 0, c);
    if (length == 0 || !is_white_space(c)) break;
    text.remove_prefix(length);
  }
  for (;;) {
    if (text.empty()) return text;
    // Find the start of the last character: at most 3 bytes back for the sequences we care about.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    uint32_t c = 0;
    const size_t length = decode_at(text, start, c);
    if (length != text.size() - start || !is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace zx
