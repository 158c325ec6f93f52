/*
 * Escapes terminal control characters byte by byte, with one escape form for plain text and
 * another for JSON that is already written. Both forms recognise C1 controls only in their
 * two-byte UTF-8 form and copy all other bytes unchanged.
 */
#include "util/terminal_text.hpp"

#include <cstdio>

namespace zx {
namespace {

void append_escape(std::string& out, const char* form, unsigned code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, form, code);
  out += buffer;
}

// Whether a C1 control in its UTF-8 form (0xC2 0x80..0x9F) starts at `i`.
bool is_c1_at(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string escape_terminal_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      append_escape(out, "\\u{%x}", byte);
    } else if (is_c1_at(text, i)) {
      append_escape(out, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string escape_json_terminal_controls(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json_text[i]);
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (is_c1_at(json_text, i)) {
      append_escape(out, "\\u%04x", static_cast<unsigned char>(json_text[i + 1]));
      ++i;
    } else {
      out.push_back(json_text[i]);
    }
  }
  return out;
}

}  // namespace zx
