/*
 * Decodes and checks UTF-8 through one strict decoder, decode_at, which every other function
 * relies on. invalid_run decides how many bytes one replacement covers, so the lossy conversions
 * to UTF-8 and UTF-16 and without_ill_formed_utf8 all split ill-formed input the same way.
 * Validation, character counting and Unicode white-space trimming build on the same decoder,
 * beside ASCII-only case helpers that leave other bytes unchanged.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zx {

namespace {

// Length of the well-formed UTF-8 sequence at `i` and its scalar value, or 0 when ill-formed.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte fixes both the length and the smallest value that length may encode; 0x80..0xC1
  // and 0xF5 and above never start a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates; e.g. E2 82 AC builds 0x20AC,
  // while E0 80 80 builds 0, below its minimum 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Length of the maximal prefix of an invalid sequence that is skipped as one replacement character.
std::size_t invalid_run(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  // lo and hi bound the second byte so the run stops where no well-formed sequence could continue:
  // after E0 it must be A0..BF, after ED 80..9F, after F0 90..BF, after F4 80..8F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    len = 3, lo = (b0 == 0xE0 ? 0xA0 : 0x80), hi = (b0 == 0xED ? 0x9F : 0xBF);
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    len = 4, lo = (b0 == 0xF0 ? 0x90 : 0x80), hi = (b0 == 0xF4 ? 0x8F : 0xBF);
  else
    return 1;
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
  }
  // E2 82 41 skips two bytes and keeps "A"; E0 80 skips only E0, and 80 then becomes its own
  // replacement.
  return k;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  char32_t cp = 0;
  // A position at or past the end gives 0, the same as an ill-formed sequence.
  return at < text.size() ? decode_at(text, at, cp) : 0;
}

std::size_t decode_utf8_at(std::string_view text, std::size_t at, char32_t& out) {
  return at < text.size() ? decode_at(text, at, out) : 0;
}

namespace {

// Well-formed sequences copied, each maximal ill-formed subpart replaced by `replacement`. Runs of
// well-formed bytes go over in one append: logs of megabytes pass through here.
void append_replacing_ill_formed(std::string& out, std::string_view bytes, std::string_view replacement) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII and well-formed sequences only extend the pending run from `run` to `i`.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (const std::size_t n = decode_at(bytes, i, cp); n > 0) {
      i += n;
      continue;
    }
    // Flushes the pending well-formed run before the replacement, then restarts the run after the
    // skipped bytes.
    out.append(bytes.substr(run, i - run));
    out.append(replacement);
    i += invalid_run(bytes, i);
    run = i;
  }
  out.append(bytes.substr(run));
}

std::string replace_ill_formed(std::string_view bytes, std::string_view replacement) {
  std::string out;
  out.reserve(bytes.size());
  append_replacing_ill_formed(out, bytes, replacement);
  return out;
}

}  // namespace

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  append_replacing_ill_formed(out, bytes, "\xEF\xBF\xBD");
}

std::string without_ill_formed_utf8(std::string_view text) {
  // An empty replacement drops ill-formed bytes entirely.
  return replace_ill_formed(text, "");
}

std::string decode_utf8_lossy(std::string_view bytes) {
  return replace_ill_formed(bytes, "\xEF\xBF\xBD");
}

std::u16string encode_utf16_lossy(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    const std::size_t n = decode_at(bytes, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      i += invalid_run(bytes, i);
    } else {
      i += n;
    }
    // Supplementary characters become surrogate pairs: U+1F600 gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Runs of ASCII, eight bytes at a time: most configuration text is ASCII.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::uint64_t word = 0;
    while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), (word & kHighBits) == 0)) i += 8;
    if (i >= text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t n = decode_at(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    char32_t cp;
    const std::size_t n = decode_at(text, i, cp);
    // An ill-formed byte advances by one and counts as one character.
    i += n == 0 ? 1 : n;
  }
  return count;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const std::size_t n = decode_at(text, begin, cp);
    // Stops at the first ill-formed byte, which is kept.
    if (n == 0 || !is_unicode_white_space(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    // At most three continuation bytes are stepped over; e.g. a trailing E3 80 80 (U+3000) backs
    // up three bytes and is trimmed.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    char32_t cp;
    const std::size_t n = decode_at(text, start, cp);
    // The decoded length must reach exactly to `end`, so a stray continuation byte or a cut
    // sequence stops the trimming.
    if (n != end - start || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Lengths are compared first; only ASCII letters fold, so non-ASCII bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zx
