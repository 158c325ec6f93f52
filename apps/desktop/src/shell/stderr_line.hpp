#pragma once

// The shell's own diagnostics: one line each on standard error, written in one piece.

#include <string_view>

namespace zx {

void write_stderr_line(std::string_view text);

}  // namespace zx
