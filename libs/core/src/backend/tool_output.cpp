/*
 * Splits tool output into trimmed lines, keeping only the first appearance of each.
 */
#include "backend/tool_output.hpp"

#include <unordered_set>

#include "util/utf8.hpp"

namespace zx {

std::vector<std::string> distinct_trimmed_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Holds views into text, which outlives the loop; lines holds the owned copies.
  std::unordered_set<std::string_view> seen;
  std::size_t pos = 0;
  // The <= allows one last pass after a trailing "\n" or on empty text; that empty piece is
  // dropped, and pos = size + 1 ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_white_space(text.substr(pos, end - pos));
    if (!line.empty() && seen.insert(line).second) lines.emplace_back(line);
    pos = end + 1;
  }
  return lines;
}

}  // namespace zx
