/*
 * Serves the window's two import commands: the arguments are read and type-checked, and the import
 * itself runs in `backup_import_parser`. That function prepares the text outside the engine lock,
 * then under the lock applies it to a working library and saves it through the write guard. On
 * success the engine takes the new library over. On a refusal, before or during the save, the file
 * on disk is taken over instead and refusal text is returned. Voice-capture stopping and UI
 * publishing happen only after the lock is released, and the two commands differ only in the reply
 * JSON they build.
 */
#include "library_commands/import_commands.hpp"

#include <utility>

#include "backend/platform_backend.hpp"
#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/library_change.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "engine/write_guard.hpp"
#include "engine/write_refusal_text.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/library_command_messages.hpp"

namespace zx {
namespace {

// The arguments both commands read; the revision is optional (absent or null: none seen).
struct ImportArgs {
  std::string text;
  bool replace = false;
  std::optional<std::string> seen_revision;
};

// Checks "rawJson", then "replace", then "expectedRevision", and answers only the first problem
// found: {"rawJson": 5} fails on "rawJson" before the absent "replace" is noticed.
std::expected<ImportArgs, std::string> read_import_args(std::string_view command,
                                                        const nlohmann::json& args) {
  ImportArgs read;
  const auto raw = args.find("rawJson");
  if (raw == args.end()) return std::unexpected(invalid_argument(command, "rawJson", library_msg::kMissing));
  if (!raw->is_string()) return std::unexpected(invalid_argument(command, "rawJson", "expected a string"));
  read.text = raw->get<std::string>();
  const auto replace = args.find("replace");
  if (replace == args.end())
    return std::unexpected(invalid_argument(command, "replace", library_msg::kMissing));
  if (!replace->is_boolean())
    return std::unexpected(invalid_argument(command, "replace", "expected a boolean"));
  read.replace = replace->get<bool>();
  // Any present value other than null or a string is refused with the "string or null" message.
  if (const auto it = args.find("expectedRevision"); it != args.end() && !it->is_null()) {
    if (!it->is_string())
      return std::unexpected(invalid_argument(command, "expectedRevision", library_msg::kExpectedText));
    read.seen_revision = it->get<std::string>();
  }
  return read;
}

}  // namespace

std::expected<ImportResult, std::string> backup_import_parser(
    LibraryCommandRuntime& runtime, std::string_view text, bool replace,
    const std::optional<std::string>& seen_revision) {
  const std::string platform = runtime.backend.platform_name();
  // Reading and checking the document (up to 30 MB) needs no engine state: done before the lock, so that
  // key handling does not wait for it.
  auto prepared = prepare_import(text, replace, platform);
  // A document that cannot be prepared fails here, before the lock is taken, so no engine state
  // changes and nothing is published.
  if (!prepared) return std::unexpected(std::move(prepared.error()));

  UiNotifications notifications;
  std::expected<ImportResult, std::string> result;
  bool stop_flag = false;
  std::uint64_t stop_revision = 0;
  {
    auto engine = runtime.engine.lock();
    // The import is applied to `working`, not to `engine->library`; a failed apply or a refused
    // save leaves the running library as it was.
    RemoteLibrary working = engine->library;
    std::optional<std::string_view> chat_text;
    if (prepared->chat_focus_text) chat_text = *prepared->chat_focus_text;
    // The importer has seen the library it chose "replace or add" on; the chat-focus settings it replaces
    // are the ones the engine read.
    const ConfigWrite write{&working, chat_text,
                            SeenRevisions{seen_revision, engine_seen(*engine).chat_focus}, platform};
    // A refusal found here skips applying the import; the same `write` description is used again
    // for the actual save below.
    auto refusal = refuse_before_writing(*engine, write);
    if (!refusal) {
      if (auto applied = apply_import_to_library(working, *prepared); !applied) {
        // Returning here releases the lock with nothing published; the apply error text goes back
        // unchanged.
        return std::unexpected(std::move(applied.error()));
      }
      auto saved = write_config_guarded(*engine, write);
      if (saved) {
        ImportResult done;
        // The save answers the file's new revision, and that is what the reply reports.
        done.library_revision = *saved->remotes;
        done.chat_focus = prepared->chat_focus;
        done.chat_revision = saved->chat_focus;
        done.summary = prepared->summary;
        notifications = apply_library_change(*engine, std::move(working), done.chat_focus,
                                             done.library_revision, done.chat_revision, runtime.backend);
        // Reading and clearing the flag in one step consumes the stop request once; both values
        // are carried out of the lock for the capture stop below.
        stop_flag = std::exchange(engine->voice_stopped, false);
        stop_revision = engine->voice_stop_revision;
        // Unset means the sources are not running, so there is nothing to point at the new active
        // remote.
        if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine->library);
        // Read after `apply_library_change`, so the reply holds the library as the engine now runs
        // it.
        done.library = engine->library;
        result = std::move(done);
      } else {
        // A write-guard refusal at save time joins the same refusal path as one found before
        // writing.
        refusal = std::move(saved.error());
      }
    }
    if (refusal) {
      // Another program's version is taken over; a file that does not read at this moment stays as it is.
      ConfigReload reload = take_over_after_refusal_locked(*engine, runtime, *refusal);
      notifications = std::move(reload.notifications);
      // The command fails even when the takeover succeeded; a takeover read error, if any, is
      // folded into the same message.
      result = std::unexpected(
          refused_write_text(RefusedWriter::Import, *refusal, AfterRefusal{reload.library_error}));
    }
  }
  // The sources' voice-capture lock is never taken together with the engine lock.
  if (result) runtime.sources.stop_source_voice_capture(notifications, stop_flag, stop_revision);
  // Published after the lock is released, whether they came from a successful import or from a
  // takeover after a refusal.
  if (!notifications.empty()) runtime.publisher.publish_ui_events(notifications);
  return result;
}

// Both commands share the argument reading and the import, and differ only in the reply built from
// the result.
CommandResult import_backup_json(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  auto read = read_import_args("import_backup_json", args);
  if (!read) return std::unexpected(std::move(read.error()));
  auto result = backup_import_parser(runtime, read->text, read->replace, read->seen_revision);
  if (!result) return std::unexpected(std::move(result.error()));
  return import_backup_reply_json(*result);
}

CommandResult import_profile_json(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  auto read = read_import_args("import_profile_json", args);
  if (!read) return std::unexpected(std::move(read.error()));
  auto result = backup_import_parser(runtime, read->text, read->replace, read->seen_revision);
  if (!result) return std::unexpected(std::move(result.error()));
  return import_profile_reply_json(*result);
}

}  // namespace zx
