#include "library_commands/library_commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/engine_messages.hpp"
#include "engine/library_change.hpp"
#include "json/json_writer.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/library_command_messages.hpp"
#include "model/library.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/config_store_error.hpp"
#include "store/revision.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

std::string revision_json(const std::optional<std::string>& revision) {
  return revision ? nlohmann::json(*revision).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  : std::string("null");
}

}  // namespace

std::string invalid_argument(std::string_view command, std::string_view argument, std::string_view why) {
  return engine_msg::fill_message(library_msg::kInvalidArgument, {argument, command, why});
}

namespace {

// "remotes-corrupt-<seconds>.json", or with "-2", "-3", ... when a copy of that second exists already.
fs::path recovery_copy_name(std::uint64_t unix_seconds, unsigned attempt) {
  std::string name = "remotes-corrupt-" + std::to_string(unix_seconds);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".json";
}

// Copies without ever replacing an earlier recovery copy.
std::expected<fs::path, std::string> copy_to_unused_name(const fs::path& source, const fs::path& folder,
                                                         std::uint64_t unix_seconds) {
  constexpr unsigned kMaxAttempts = 1000;
  for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const fs::path target = folder / recovery_copy_name(unix_seconds, attempt);
    std::error_code error;
    if (fs::copy_file(source, target, fs::copy_options::none, error)) return target;
    if (error != std::errc::file_exists) return std::unexpected(error.message());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists).message());
}

struct ModifiedAt {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const ModifiedAt&) const = default;
};

// Whether "remotes.json" is no longer the file the engine last read or wrote.
bool changed_on_disk(const EngineState& engine) {
  if (engine.library_load_error || !engine.revisions.remotes) return false;
  const auto on_disk = remotes_revision(engine.config_dir);
  return on_disk && *on_disk != *engine.revisions.remotes;
}

std::optional<ModifiedAt> modified_at(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return ModifiedAt{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

}  // namespace

CommandResult load_library(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  auto engine = runtime.engine.lock();
  if (engine->library_load_error) return std::unexpected(*engine->library_load_error);
  return library_to_compact_json(engine->library);
}

CommandResult load_library_snapshot(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  RemoteLibrary library;
  std::optional<std::string> revision;
  {
    auto engine = runtime.engine.lock();
    if (engine->library_load_error) return std::unexpected(*engine->library_load_error);
    library = engine->library;
    revision = engine->revisions.remotes;
  }
  return "{\"library\":" + library_to_compact_json(library) + ",\"revision\":" + revision_json(revision) +
         "}";
}

CommandResult get_library_revision(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  auto engine = runtime.engine.lock();
  return revision_json(engine->revisions.remotes);
}

CommandResult recover_corrupt_config(const nlohmann::json&, LibraryCommandRuntime& runtime,
                                     std::uint64_t unix_seconds) {
  std::optional<fs::path> copy;
  {
    auto engine = runtime.engine.lock();
    const fs::path dir = engine->config_dir;
    // The store's read lock keeps a writer of another process (the command-line client) from replacing
    // the file between the copy and the revision taken below.
    auto read_lock = acquire_read_lock(dir);
    if (!read_lock) return std::unexpected(display_config_store_error(read_lock.error()));
    const fs::path remotes = dir / kRemotesFile;
    std::error_code error;
    if (fs::exists(remotes, error) && !error) {
      const fs::path backups = dir / "backups";
      fs::create_directories(backups, error);
      if (error)
        return std::unexpected(engine_msg::fill_message(library_msg::kBackupDirFailed, {error.message()}));
      auto copied = copy_to_unused_name(remotes, backups, unix_seconds);
      if (!copied)
        return std::unexpected(engine_msg::fill_message(library_msg::kBackupCopyFailed, {copied.error()}));
      copy = *copied;
    }
    engine->library_load_error.reset();
    auto revision = remotes_revision(dir);
    engine->revisions.remotes = revision ? std::optional(*revision) : std::nullopt;
  }
  runtime.publisher.publish_ui_events(UiNotifications{LibraryChanged{}});
  return copy ? nlohmann::json(copy->string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              : std::string("null");
}

CommandResult save_library(const nlohmann::json& args, LibraryCommandRuntime& runtime) {
  constexpr std::string_view kCommand = "save_library";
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
    auto saved = save_library_and_apply(*engine, std::move(*library), expected_revision, runtime.backend);
    if (saved) {
      notifications = std::move(*saved);
      const bool stop_flag = std::exchange(engine->voice_stopped, false);
      runtime.sources.stop_source_voice_capture(notifications, stop_flag, engine->voice_stop_revision);
      if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine->library);
      revision = engine->revisions.remotes;
    } else {
      refusal = std::move(saved.error());
      // Refused because another program rewrote the file: the edit stays refused, but the program takes
      // the file over, so that the page shows it and the next edit saves against it.
      if (changed_on_disk(*engine)) notifications = reload_config_locked(*engine, runtime).notifications;
    }
  }
  if (!notifications.empty()) runtime.publisher.publish_ui_events(notifications);
  if (refusal) return std::unexpected(std::move(*refusal));
  return revision_json(revision);
}

bool compare_backup_entries(const BackupEntry& a, const BackupEntry& b) {
  const auto time_a = modified_at(a.path);
  const auto time_b = modified_at(b.path);
  if (time_a != time_b) return time_a < time_b;  // no time sorts first
  return a.name < b.name;
}

}  // namespace zx
