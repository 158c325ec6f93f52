/*
 * Implements the front end's library commands over the shared engine. Each command holds the
 * engine lock only while reading or saving, copies out what it needs, and publishes notifications
 * and builds JSON text after releasing it. Revisions are answered as a JSON string or as null. A
 * refused save takes the file on disk over and answers refusal text. Backup entries are ordered by
 * their files' modification times, read with `stat`.
 */
#include "library_commands/library_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/engine_messages.hpp"
#include "engine/library_change.hpp"
#include "engine/write_refusal_text.hpp"
#include "json/json_writer.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/library_command_messages.hpp"
#include "model/library.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

// The replace error handler swaps invalid UTF-8 bytes for a replacement character instead of
// throwing; for example, "abc" becomes "\"abc\"" and an absent revision becomes the literal null.
std::string revision_json(const std::optional<std::string>& revision) {
  return revision ? nlohmann::json(*revision).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  : std::string("null");
}

}  // namespace

// Placeholders are filled as argument, command, reason: ("save_library", "library", "missing
// field") gives "invalid args `library` for command `save_library`: missing field".
std::string invalid_argument(std::string_view command, std::string_view argument, std::string_view why) {
  return engine_msg::fill_message(library_msg::kInvalidArgument, {argument, command, why});
}

namespace {

// The defaulted comparison orders by seconds first and nanoseconds second, so 5 s + 900 ns sorts
// before 6 s + 0 ns.
struct ModifiedAt {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const ModifiedAt&) const = default;
};

// Uses `st_mtim` for nanosecond precision; a path that `stat` cannot examine yields no time at
// all.
std::optional<ModifiedAt> modified_at(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return ModifiedAt{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

}  // namespace

CommandResult load_library(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  auto engine = runtime.engine.lock();
  // While the last load failed, its error text is answered instead of the library the engine
  // holds.
  if (engine->library_load_error) return std::unexpected(*engine->library_load_error);
  return library_to_compact_json(engine->library);
}

CommandResult load_library_snapshot(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  ConfigReload reload;
  RemoteLibrary library;
  std::optional<std::string> revision;
  {
    auto engine = runtime.engine.lock();
    // The page shows what the file holds: another program's change is taken over, and a file damaged
    // since the last read is reported, without touching the library that runs.
    reload = reload_changed_config_locked(*engine, runtime);
    // On a read error, `library` and `revision` keep their defaults and only the error is
    // answered.
    if (!reload.library_error) {
      library = engine->library;
      revision = engine->revisions.remotes;
    }
  }
  // Notifications from the takeover are published even when the command then fails.
  if (!reload.notifications.empty()) runtime.publisher.publish_ui_events(reload.notifications);
  if (reload.library_error) return std::unexpected(std::move(*reload.library_error));
  return "{\"library\":" + library_to_compact_json(library) + ",\"revision\":" + revision_json(revision) +
         "}";
}

CommandResult get_library_revision(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  auto engine = runtime.engine.lock();
  // Does not check the load error, so it answers null or the last known revision in every state.
  return revision_json(engine->revisions.remotes);
}

CommandResult save_library(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  constexpr std::string_view kCommand = "save_library";
  // Arguments that are not an object are reported as a missing "library".
  if (!args.is_object() || !args.contains("library"))
    return std::unexpected(invalid_argument(kCommand, "library", library_msg::kMissing));
  auto library = read_remote_library(args.at("library"));
  if (!library) return std::unexpected(invalid_argument(kCommand, "library", library.error()));
  std::optional<std::string> expected_revision;
  if (const auto it = args.find("expectedRevision"); it != args.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected(invalid_argument(kCommand, "expectedRevision", library_msg::kExpectedText));
    expected_revision = it->get<std::string>();
  }

  UiNotifications notifications;
  std::optional<std::string> revision;
  std::optional<std::string> refusal;
  {
    auto engine = runtime.engine.lock();
    // Only the library's seen revision is given; the chat-focus revision is passed empty.
    auto saved = save_library_and_apply(*engine, std::move(*library), SeenRevisions{expected_revision, {}},
                                        runtime.backend);
    if (saved) {
      notifications = std::move(*saved);
      // Reading and clearing the flag in one step consumes a pending stop request exactly once.
      const bool stop_flag = std::exchange(engine->voice_stopped, false);
      runtime.sources.stop_source_voice_capture(notifications, stop_flag, engine->voice_stop_revision);
      if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine->library);
      revision = engine->revisions.remotes;
    } else {
      // The edit stays refused whatever the file holds now. Another program's version is taken over, so
      // that the page shows it and the edit can be made again on it; a file that cannot be read is what
      // the user is told about, and it stays as it is.
      ConfigReload reload = take_over_after_refusal_locked(*engine, runtime, saved.error());
      notifications = std::move(reload.notifications);
      refusal =
          refused_write_text(RefusedWriter::PageSave, saved.error(), AfterRefusal{reload.library_error});
    }
  }
  if (!notifications.empty()) runtime.publisher.publish_ui_events(notifications);
  // The refusal text is answered only after the takeover's notifications have been published.
  if (refusal) return std::unexpected(std::move(*refusal));
  return revision_json(revision);
}

bool compare_backup_entries(const BackupEntry& a, const BackupEntry& b) {
  const auto time_a = modified_at(a.path);
  const auto time_b = modified_at(b.path);
  // An empty optional compares below any time, so a file that cannot be examined sorts first; two
  // such files, or equal times, fall back to name order.
  if (time_a != time_b) return time_a < time_b;  // no time sorts first
  return a.name < b.name;
}

}  // namespace zx
