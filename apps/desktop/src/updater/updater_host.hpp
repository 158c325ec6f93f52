#pragma once

// What the updater's commands need of the running application: the engine state behind its lock (the
// library's settings, its load error, the configuration directory and the guarded settings save), the
// action backend's platform name, the application's version and the user-interface publisher. The
// desktop shell implements it over its live runtime; tests use an in-memory twin.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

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
};

}  // namespace zx
