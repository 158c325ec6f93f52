#include "library_commands/import_commands.hpp"

#include <utility>

#include "backend/platform_backend.hpp"
#include "backup/backup_import.hpp"
#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/library_change.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "library_commands/library_command_messages.hpp"

namespace zx {
namespace {

std::expected<ImportResult, std::string> run_import(std::string_view command, const nlohmann::json& args,
                                                    LibraryCommandRuntime& runtime) {
  const auto raw = args.find("rawJson");
  if (raw == args.end()) return std::unexpected(invalid_argument(command, "rawJson", library_msg::kMissing));
  if (!raw->is_string()) return std::unexpected(invalid_argument(command, "rawJson", "expected a string"));
  const auto replace = args.find("replace");
  if (replace == args.end())
    return std::unexpected(invalid_argument(command, "replace", library_msg::kMissing));
  if (!replace->is_boolean())
    return std::unexpected(invalid_argument(command, "replace", "expected a boolean"));
  const std::string platform = runtime.backend.platform_name();
  // Stages 1 and 2 need no lock.
  auto prepared = prepare_import(raw->get_ref<const std::string&>(), replace->get<bool>(), platform);
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  UiNotifications notifications;
  ImportResult result;
  bool stop_flag = false;
  std::uint64_t stop_revision = 0;
  {
    auto engine = runtime.engine.lock();
    const ImportTarget target{engine->config_dir,
                              engine->library,
                              engine->library_load_error,
                              engine->chat_focus_load_error,
                              engine->revisions.remotes,
                              engine->revisions.chat_focus,
                              platform};
    auto committed = commit_import(*prepared, target);
    if (!committed) return std::unexpected(std::move(committed.error()));
    result = std::move(*committed);
    notifications = apply_library_change(*engine, result.library, result.chat_focus, result.library_revision,
                                         result.chat_revision, runtime.backend);
    stop_flag = std::exchange(engine->voice_stopped, false);
    stop_revision = engine->voice_stop_revision;
    if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine->library);
    result.library = engine->library;
  }
  // The sources' voice-capture lock is never taken together with the engine lock.
  runtime.sources.stop_source_voice_capture(notifications, stop_flag, stop_revision);
  runtime.publisher.publish_ui_events(notifications);
  return result;
}

}  // namespace

CommandResult import_backup_json(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  auto result = run_import("import_backup_json", args, runtime);
  if (!result) return std::unexpected(std::move(result.error()));
  return import_backup_reply_json(*result);
}

CommandResult import_profile_json(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  auto result = run_import("import_profile_json", args, runtime);
  if (!result) return std::unexpected(std::move(result.error()));
  return import_profile_reply_json(*result);
}

}  // namespace zx
