#pragma once

// Normalising texts read from other applications' interfaces before they are shown, compared or hashed.

#include <string>
#include <string_view>

namespace zx {

inline constexpr std::size_t kShortLabelChars = 60;

// Drops U+200B, U+200C, U+200D and U+FEFF, turns control characters (below U+0020 and U+007F to U+009F)
// into blanks, and joins the pieces between runs of white space with one blank. Ill-formed UTF-8 becomes
// U+FFFD first.
std::string collapse_whitespace(std::string_view text);
// collapse_whitespace, then at most the first 60 characters.
std::string short_label(std::string_view text);
// collapse_whitespace, then every "..." (from the left, without overlaps) written as "…".
std::string normalize_menu_title(std::string_view text);

}  // namespace zx
