/*
 * Cleans text taken from other applications: collapse_whitespace first makes it valid UTF-8, then
 * walks it one code point at a time keeping the original bytes of each kept character. short_label
 * and normalize_menu_title both start from that output and work on whole UTF-8 sequences or plain
 * bytes.
 */
#include "accessibility/ax_text.hpp"

#include "util/utf8.hpp"

namespace zx {

namespace {

bool is_zero_width(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  const std::string clean = decode_utf8_lossy(text);
  std::string out;
  out.reserve(clean.size());
  // A blank is written only before the next kept character and only when output exists, so leading
  // and trailing blanks vanish: "  a \t b  " gives "a b".
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < clean.size()) {
    char32_t c = 0;
    const std::size_t n = decode_utf8_at(clean, i, c);
    const std::string_view bytes(clean.data() + i, n);
    i += n;
    // Zero-width characters neither start nor end a blank run, so "a", U+200B, "b" gives "ab".
    if (is_zero_width(c)) continue;
    if (is_control(c) || is_unicode_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(bytes);
  }
  return out;
}

std::string short_label(std::string_view text) {
  std::string label = collapse_whitespace(text);
  std::size_t at = 0;
  // Counts characters by stepping whole sequences, so 60 three-byte characters keep 180 bytes and
  // no sequence is split.
  for (std::size_t chars = 0; chars < kShortLabelChars && at < label.size(); ++chars) {
    at += utf8_sequence_length(label, at);
  }
  label.resize(at);
  return label;
}

std::string normalize_menu_title(std::string_view text) {
  const std::string collapsed = collapse_whitespace(text);
  std::string out;
  out.reserve(collapsed.size());
  for (std::size_t i = 0; i < collapsed.size();) {
    // Matched left to right without overlap: "...." becomes "…" followed by ".".
    if (collapsed.compare(i, 3, "...") == 0) {
      out.append("…");
      i += 3;
    } else {
      out.push_back(collapsed[i++]);
    }
  }
  return out;
}

}  // namespace zx
