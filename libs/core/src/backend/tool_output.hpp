#pragma once

// Turning the output of a system tool into lines of text.

#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"  // decode_utf8_lossy

namespace zx {

// Lines split at "\n" (a "\r" before it belongs to the line break), trimmed; empty lines and lines equal
// to an earlier one dropped; output order kept.
std::vector<std::string> distinct_trimmed_lines(std::string_view text);

}  // namespace zx
