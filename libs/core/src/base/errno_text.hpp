#pragma once

#include <string>

namespace zx {

// The operating system's description of an error number with the number itself:
// "No such file or directory (os error 2)".
std::string errno_text(int err);

}  // namespace zx
