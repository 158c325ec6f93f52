#pragma once

// Turning the output of a system tool into lines of text.

#include <string>
#include <string_view>
#include <vector>

namespace zx {

// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Lines split at "\n" (a "\r" before it belongs to the line break), trimmed; empty lines and lines equal
// to an earlier one dropped; output order kept.
std::vector<std::string> distinct_trimmed_lines(std::string_view text);

}  // namespace zx
