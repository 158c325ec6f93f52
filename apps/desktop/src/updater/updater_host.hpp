#pragma once

// What the updater's commands need of the running application: the engine state behind its lock (the
// library's settings, its load errors, the configuration directory, the guarded settings save, the view
// a backup is made from and the engine's shutdown), the action backend's platform name and tool paths,
// the application handle (version, events, exit), the input-source slots and the clock. The desktop
// shell implements it over its live runtime; tests use an in-memory twin.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backup/backup_export.hpp"
#include "base/clock.hpp"

namespace zx {

struct UpdaterState;

// The engine state as seen while its lock is held.
class EngineSettingsAccess {
 public:
  virtual ~EngineSettingsAccess() = default;
  // The `settings` object of the library held by the engine; replaced in place by the updater.
  virtual nlohmann::json& library_settings() = 0;
  // Present when "remotes.json" was unreadable at start-up; every library write is refused then.
  virtual std::optional<std::string> library_load_error() const = 0;
  // The folder that holds "remotes.json".
  virtual std::filesystem::path config_dir() const = 0;
  // Saves the held library through the store's revision-checked save and records the new revision;
  // on failure the error's display text and the revision unchanged.
  virtual std::expected<std::filesystem::path, std::string> save_library_settings(
      std::string_view platform_name) = 0;
  // The library, the chat-focus settings and both load errors, as a backup reads them.
  virtual BackupExportSource backup_source(std::string_view platform_name) = 0;
  // Releases every held input and removes the key blocking of the blocked receivers; the notifications
  // this produces are dropped.
  virtual void shutdown_engine() = 0;
};

class UpdaterHost {
 public:
  virtual ~UpdaterHost() = default;
  // Runs `body` with the engine lock held (a lock left behind by a failed holder is taken over).
  virtual void with_engine_locked(const std::function<void(EngineSettingsAccess&)>& body) = 0;
  // The action backend's platform name ("darwin").
  virtual std::string platform_name() const = 0;
  // The version declared in the application's package information.
  virtual std::string app_package_version() const = 0;
  // Emits one `library_changed` notification to the front end; called with no lock held.
  virtual void publish_library_changed() = 0;

  // Emits a named event with a JSON payload to every window; a failed emission is ignored.
  virtual void emit_event(std::string_view name, const std::string& payload_json) = 0;
  // A copy of the application handle's exit request (the shell's exit handling follows the call). It must
  // stay usable after this host object is gone: the exit thread calls it later.
  virtual std::function<void(int)> app_exit_handle() = 0;
  // Sets the quit flag and the shutting-down flag of the live runtime.
  virtual void mark_quitting() = 0;
  // Takes every input-source handle out of its slot, one slot after another, and drops it.
  virtual void drop_source_slots() = 0;
  // The full path of a system tool such as "/usr/bin/open" under the backend's tool root.
  virtual std::string tool_path(std::string_view tool) const = 0;
  // The updater's fields of the live runtime.
  virtual UpdaterState& updater_state() = 0;
  virtual Clock& clock() = 0;
};

}  // namespace zx
