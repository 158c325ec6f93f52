/*
 * Small commands behind the settings and help pages. Some read the engine's state under its lock,
 * copy what they need, and release the lock before touching the file system or building JSON. The
 * folder commands create the folder before handing it to Finder through the system open helpers.
 */
#include "commands/folders_permissions.hpp"

#include <map>

#include "base/errno_text.hpp"
#include "commands/diagnostics_report.hpp"
#include "commands/finder_open.hpp"
#include "commands/system_command_messages.hpp"
#include "json/json_writer.hpp"
#include "shell/data_dir.hpp"
#include "update/update_value_rules.hpp"
#include "util/message_template.hpp"

namespace zx {

std::expected<void, std::string> open_external_url(const ToolRoot& tools, std::string_view url) {
  // What is opened is the validator's returned value, not the raw argument.
  auto checked = validate_update_url(url, false);
  if (!checked) return std::unexpected(checked.error().display());
  return system_open(tools, *checked);
}

std::expected<void, std::string> open_backups_folder(LiveRuntime& runtime) {
  // Only the directory is copied under the engine lock; the lock is already released when the
  // folder is created and opened.
  const std::filesystem::path folder =
      runtime.engine->with_lock([](EngineState& engine) { return engine.config_dir; }) / "backups";
  std::error_code ec;
  // An existing folder is no error for create_directories; only a real failure is reported, with
  // the errno text of its code.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fill_message(system_msg::kCannotOpenBackups, errno_text(ec.value())));
  return system_open(runtime.tools, open_argument(folder));
}

void open_logs_dir(const ToolRoot& tools) {
  // The default data directory is used, not the engine's configuration directory, so a custom
  // configuration directory leaves the logs where they were.
  const std::filesystem::path folder = logs_dir_of(default_data_dir());
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  reveal_in_finder(tools, folder);
}

std::string permissions_status_json(LiveRuntime& runtime) {
  JsonWriter out(JsonStyle::Compact);
  write_permission_status(runtime.backend->permission_status(), out);
  return out.take();
}

std::string remote_batteries_json(LiveRuntime& runtime) {
  // std::map orders the ids byte by byte.
  std::map<std::string, std::uint8_t> levels;
  {
    // The lock is held only while the levels are collected; the JSON is written afterwards from
    // the local map.
    auto engine = runtime.engine->lock();
    for (const auto& [source, entry] : engine->batteries) {
      // The first source of a remote inserts its level, and every later one keeps the minimum:
      // sources at 80 and 35 for one remote give 35.
      const auto [it, added] = levels.try_emplace(entry.remote_id, entry.percent);
      if (!added) it->second = std::min(it->second, entry.percent);
    }
  }
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  for (const auto& [remote_id, percent] : levels) out.entry_uint(remote_id, percent);
  out.end_object();
  return out.take();
}

}  // namespace zx
