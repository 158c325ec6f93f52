/*
 * Places a tool's absolute path under the chosen root folder.
 */
#include "backend/system_tools.hpp"

namespace zx {

std::string ToolRoot::path(std::string_view tool) const {
  while (!tool.empty() && tool.front() == '/') tool.remove_prefix(1);
  return (root_ / tool).string();
}

}  // namespace zx
