#pragma once

// The workspace's frontmost application as the accessibility operations address it.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/workspace.hpp"

namespace zx {

struct FrontmostProcess {
  std::int32_t pid = 0;
  std::string bundle_id;  // trimmed; empty when the application has none
};

// Nothing when no application is frontmost or its process id is not positive.
std::optional<FrontmostProcess> frontmost_process(Workspace& workspace);

}  // namespace zx
