/*
 * Writes the text and a newline to stderr in one fwrite, then flushes, so each diagnostic stays
 * one whole line.
 */
#include "shell/stderr_line.hpp"

#include <cstdio>
#include <string>

namespace zx {

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zx
