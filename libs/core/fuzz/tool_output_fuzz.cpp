// Output of a system tool (the Shortcuts list) as arbitrary bytes: the lossy decoding must give
// well-formed UTF-8 and the lines must be trimmed, non-empty and distinct.
#include <cstdint>
#include <set>
#include <string>

#include "backend/tool_output.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = zx::decode_utf8_lossy(bytes);
  if (!zx::is_valid_utf8(text)) __builtin_trap();
  if (zx::is_valid_utf8(bytes) && text != bytes) __builtin_trap();
  std::set<std::string> seen;
  for (const std::string& line : zx::distinct_trimmed_lines(text)) {
    if (line.empty() || zx::trim_white_space(line) != line || line.find('\n') != std::string::npos)
      __builtin_trap();
    if (!seen.insert(line).second) __builtin_trap();
  }
  return 0;
}
