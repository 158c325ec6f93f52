/*
 * Starts the system open tool on a link or a path without waiting for it, so only a failure to
 * start is ever seen. Paths are made absolute first so that a name beginning with a dash reaches
 * the tool as a path. A regular file is passed with -R so that it is selected, not opened.
 */
#include "commands/finder_open.hpp"

#include <sys/stat.h>

#include "commands/system_command_messages.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"

namespace zx {

std::expected<void, std::string> system_open(const ToolRoot& tools, std::string_view target) {
  auto started = start_process(tools.path(kOpenTool), {std::string(target)});
  if (!started) return std::unexpected(fill_message(system_msg::kCannotOpen, started.error()));
  return {};
}

std::string open_argument(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // The fallback still keeps a leading dash away from the start of the argument: "--smoke" becomes
  // "./--smoke".
  if (ec || absolute.empty()) absolute = std::filesystem::path(".") / path;
  return absolute.string();
}

void reveal_in_finder(const ToolRoot& tools, const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a file also gets -R; a path that cannot be stat-ed
  // gets a plain open.
  const bool regular_file = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  std::vector<std::string> args;
  if (regular_file) args.emplace_back("-R");
  args.push_back(open_argument(path));
  (void)start_process(tools.path(kOpenTool), args);
}

}  // namespace zx
