#pragma once

#include <cstdint>
#include <string_view>

namespace zx {

// Strips Unicode white space (UTF-8) at both ends of a remote's name. Names come from the remote, so
// full-width and no-break spaces around them are as common as ASCII blanks.
std::string_view trim_white_space(std::string_view text);

}  // namespace zx
