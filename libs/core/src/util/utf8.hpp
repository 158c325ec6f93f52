#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zx {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence starting at byte `at` (1 for ASCII), or 0 when ill-formed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);
// The same, with the sequence's scalar value in `out` when it is well-formed.
std::size_t decode_utf8_at(std::string_view text, std::size_t at, char32_t& out);

// The text without its ill-formed sequences, for quoting input in a message: a character cut in half at
// the end of a quote goes, whole characters stay.
std::string without_ill_formed_utf8(std::string_view text);

// UTF-8 text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed subpart.
std::string decode_utf8_lossy(std::string_view bytes);
// The same, appended to `out` (no temporary for large texts).
void append_utf8_lossy(std::string& out, std::string_view bytes);

// The text in UTF-16; each ill-formed sequence becomes U+FFFD as in decode_utf8_lossy. NUL is a
// character like any other.
std::u16string encode_utf16_lossy(std::string_view bytes);

// Number of Unicode scalar values; each byte of an ill-formed sequence counts as one.
std::size_t utf8_length(std::string_view text);

// True for the Unicode White_Space characters.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased, everything else unchanged.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zx
