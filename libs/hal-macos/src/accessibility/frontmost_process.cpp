/*
 * Reads the workspace's frontmost application once and returns its process id with a trimmed,
 * lossily decoded bundle id, or nothing when the id is not positive.
 */
#include "accessibility/frontmost_process.hpp"

#include "util/utf8.hpp"

namespace zx {

std::optional<FrontmostProcess> frontmost_process(Workspace& workspace) {
  const auto front = workspace.frontmost_application();
  if (!front || front->pid <= 0) return std::nullopt;
  FrontmostProcess process{front->pid, {}};
  if (front->bundle_id)
    process.bundle_id = std::string(trim_white_space(decode_utf8_lossy(*front->bundle_id)));
  return process;
}

}  // namespace zx
