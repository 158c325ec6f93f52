#include "library_commands/library_recovery.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "backend/platform_backend.hpp"
#include "engine/engine_messages.hpp"
#include "engine/write_guard.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/library_command_messages.hpp"
#include "store/atomic_file.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
#include "store/config_lock.hpp"
#include "store/config_store_error.hpp"
#include "store/revision.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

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

// What recovery did under the locks: the copy it made, if any, and what to publish.
struct Recovery {
  std::optional<fs::path> copy;
  UiNotifications notifications;
  // The page goes on showing the library the program holds: it is written over the damaged bytes just
  // copied, so that it is also what the next start reads.
  bool write_back = false;
};

// Whether the library the engine runs is one it read or wrote in this session, which the page shows. At a
// damaged start it runs the empty library, and the damaged file stays until the user's next save; so it
// does once the protection was lifted for exactly these bytes before.
bool runs_a_library_of_its_own(const EngineState& engine, const std::string& damaged_revision) {
  return !engine.library_load_error && engine.revisions.remotes != damaged_revision;
}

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
    const std::string revision = sha256_hex(bytes);
    recovery.write_back = runs_a_library_of_its_own(engine, revision);
    lift_protection(engine, revision, recovery.notifications);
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
  recovery.write_back = runs_a_library_of_its_own(engine, *revision);
  lift_protection(engine, std::move(*revision), recovery.notifications);
  return recovery;
}

// Writes the running library over the damaged file, through the write guard naming the damaged bytes'
// revision: a file that moved on again since the copy is taken over instead. Gives the error text when the
// write failed.
std::optional<std::string> write_back_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                             Recovery& recovery) {
  const std::string platform = runtime.backend.platform_name();
  auto written =
      write_config_guarded(engine, ConfigWrite{&engine.library, std::nullopt, engine_seen(engine), platform});
  if (written) {
    engine.revisions.remotes = std::move(written->remotes);
    return std::nullopt;
  }
  ConfigReload reload = take_over_after_refusal_locked(engine, runtime, written.error());
  recovery.notifications.insert(recovery.notifications.end(), reload.notifications.begin(),
                                reload.notifications.end());
  if (written.error().unseen()) return std::nullopt;
  return engine_msg::fill_message(library_msg::kRecoveryWriteFailed,
                                  {recovery.copy->string(), written.error().text});
}

}  // namespace

CommandResult recover_corrupt_config(const nlohmann::json&, LibraryCommandRuntime& runtime,
                                     std::uint64_t unix_seconds) {
  std::expected<Recovery, std::string> recovery;
  std::optional<std::string> write_failure;
  {
    auto engine = runtime.engine.lock();
    {
      // The store's read lock keeps a writer of another process (the command-line client) from replacing
      // the file while it is read, copied and its revision taken.
      auto read_lock = acquire_read_lock(engine->config_dir);
      if (!read_lock) return std::unexpected(display_config_store_error(read_lock.error()));
      recovery = recover_locked(*engine, runtime, unix_seconds);
    }
    // Released first: the write takes the commit lock, which the read lock of this very process excludes.
    if (recovery && recovery->write_back) write_failure = write_back_locked(*engine, runtime, *recovery);
  }
  if (!recovery) return std::unexpected(std::move(recovery.error()));
  runtime.publisher.publish_ui_events(recovery->notifications);
  if (write_failure) return std::unexpected(std::move(*write_failure));
  return recovery->copy ? nlohmann::json(recovery->copy->string())
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                        : std::string("null");
}

}  // namespace zx
