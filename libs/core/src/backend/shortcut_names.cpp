/*
 * Runs the Shortcuts tool once and turns its output into shortcut names.
 */
#include "backend/shortcut_names.hpp"

#include "backend/tool_output.hpp"
#include "process/process_runner.hpp"

namespace zx {

std::vector<std::string> list_shortcut_names(const std::string& tool) {
  auto run = run_process(tool, {"list"});
  // Standard error is never read; only stdout_bytes feeds the list.
  if (!run || !run->succeeded()) return {};
  return distinct_trimmed_lines(decode_utf8_lossy(run->stdout_bytes));
}

}  // namespace zx
