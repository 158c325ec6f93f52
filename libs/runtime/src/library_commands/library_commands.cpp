#include "library_commands/library_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "base/unique_fd.hpp"
#include "engine/engine_messages.hpp"
#include "engine/library_change.hpp"
#include "json/json_writer.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/library_command_messages.hpp"
#include "model/library.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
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

// Makes the recovery copy with `make(target)` under a name no earlier copy has; `make` fails with
// file_exists when the name is taken.
template <class Make>
std::expected<fs::path, std::string> make_unused_copy(const fs::path& folder, std::uint64_t unix_seconds,
                                                      const Make& make) {
  constexpr unsigned kMaxAttempts = 1000;
  for (unsigned attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const fs::path target = folder / recovery_copy_name(unix_seconds, attempt);
    const std::error_code error = make(target);
    if (!error) return target;
    if (error != std::errc::file_exists) return std::unexpected(error.message());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists).message());
}

struct ModifiedAt {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const ModifiedAt&) const = default;
};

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
  ConfigReload reload;
  RemoteLibrary library;
  std::optional<std::string> revision;
  {
    auto engine = runtime.engine.lock();
    // The page shows what the file holds: another program's change is taken over, and a file damaged
    // since the last read is reported, without touching the library that runs.
    reload = reload_changed_config_locked(*engine, runtime);
    if (!reload.library_error) {
      library = engine->library;
      revision = engine->revisions.remotes;
    }
  }
  if (!reload.notifications.empty()) runtime.publisher.publish_ui_events(reload.notifications);
  if (reload.library_error) return std::unexpected(std::move(*reload.library_error));
  return "{\"library\":" + library_to_compact_json(library) + ",\"revision\":" + revision_json(revision) +
         "}";
}

CommandResult get_library_revision(const nlohmann::json&, LibraryCommandRuntime& runtime) {
  auto engine = runtime.engine.lock();
  return revision_json(engine->revisions.remotes);
}

namespace {

// What recovery did under the locks: the copy it made, if any, and what to publish.
struct Recovery {
  std::optional<fs::path> copy;
  UiNotifications notifications;
};

// Lets the next save replace the file whose revision is given; the engine keeps the library it has.
void lift_protection(EngineState& engine, std::optional<std::string> revision,
                     UiNotifications& notifications) {
  engine.revisions.remotes = std::move(revision);
  engine.library_load_error.reset();
  engine.start_failed = false;
  notifications.push_back(LibraryChanged{});
}

std::expected<Recovery, std::string> recover_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                                    std::uint64_t unix_seconds) {
  const fs::path dir = engine.config_dir;
  const fs::path remotes = dir / kRemotesFile;
  const fs::path backups = dir / "backups";
  const auto make_backups = [&]() -> std::expected<void, std::string> {
    std::error_code error;
    fs::create_directories(backups, error);
    if (error)
      return std::unexpected(engine_msg::fill_message(library_msg::kBackupDirFailed, {error.message()}));
    return {};
  };
  Recovery recovery;
  auto content = read_file_if_exists(remotes, kMaxConfigBytes);
  if (content && *content) {
    // One read decides, fills the copy and gives the revision, so all three describe the same bytes.
    const std::string& bytes = **content;
    auto library = read_remotes_text(bytes);
    if (library) {
      // Mended since the page saw it damaged: taken over, neither copied nor overwritten.
      engine.start_failed = false;
      recovery.notifications = take_over_library_locked(engine, runtime, std::move(*library), std::nullopt,
                                                        sha256_hex(bytes), std::nullopt);
      return recovery;
    }
    if (auto made = make_backups(); !made) return std::unexpected(made.error());
    // The copy is as private as the file read (what a link names).
    const mode_t mode = regular_file_mode(remotes).value_or(0600);
    auto copied = make_unused_copy(
        backups, unix_seconds, [&](const fs::path& target) { return write_new_file(target, bytes, mode); });
    if (!copied)
      return std::unexpected(engine_msg::fill_message(library_msg::kBackupCopyFailed, {copied.error()}));
    recovery.copy = *copied;
    lift_protection(engine, sha256_hex(bytes), recovery.notifications);
    return recovery;
  }
  if (content) {
    // No "remotes.json": older files that read are taken over; ones that do not stay as they are, as
    // the next save writes "remotes.json" only.
    LoadedConfig loaded = load_config_state_unlocked(dir);
    if (loaded.library) {
      engine.start_failed = false;
      recovery.notifications = take_over_library_locked(engine, runtime, std::move(*loaded.library),
                                                        std::nullopt, loaded.library_revision, std::nullopt);
    } else {
      lift_protection(engine, loaded.library_revision, recovery.notifications);
    }
    return recovery;
  }
  // Not readable at all (too large, say): copied as it is, and the copy gives the revision.
  if (auto made = make_backups(); !made) return std::unexpected(made.error());
  auto copied = make_unused_copy(backups, unix_seconds, [&](const fs::path& target) {
    std::error_code error;
    fs::copy_file(remotes, target, fs::copy_options::none, error);
    return error;
  });
  if (!copied)
    return std::unexpected(engine_msg::fill_message(library_msg::kBackupCopyFailed, {copied.error()}));
  auto revision = file_revision(*copied);
  if (!revision)
    return std::unexpected(
        engine_msg::fill_message(library_msg::kBackupCopyFailed, {revision.error().display()}));
  recovery.copy = *copied;
  lift_protection(engine, std::move(*revision), recovery.notifications);
  return recovery;
}

}  // namespace

CommandResult recover_corrupt_config(const nlohmann::json&, LibraryCommandRuntime& runtime,
                                     std::uint64_t unix_seconds) {
  std::expected<Recovery, std::string> recovery;
  {
    auto engine = runtime.engine.lock();
    // The store's read lock keeps a writer of another process (the command-line client) from replacing
    // the file while it is read, copied and its revision taken.
    auto read_lock = acquire_read_lock(engine->config_dir);
    if (!read_lock) return std::unexpected(display_config_store_error(read_lock.error()));
    recovery = recover_locked(*engine, runtime, unix_seconds);
  }
  if (!recovery) return std::unexpected(std::move(recovery.error()));
  runtime.publisher.publish_ui_events(recovery->notifications);
  return recovery->copy ? nlohmann::json(recovery->copy->string())
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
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
      refusal = std::move(saved.error().text);
      // The edit stays refused whatever the file holds now. Another program's version is taken over, so
      // that the page shows it and the next edit saves against it; a file that cannot be read is what
      // the user is told about, and it stays as it is.
      ConfigReload reload = take_over_after_refusal_locked(*engine, runtime, saved.error());
      notifications = std::move(reload.notifications);
      if (reload.library_error) {
        refusal = engine->library_load_error ? engine_msg::fill_message(engine_msg::kSaveBlockedByLoadError,
                                                                        {*engine->library_load_error})
                                             : std::move(*reload.library_error);
      }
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
