#include "commands/live_updater_host.hpp"

#include "engine/library_change.hpp"
#include "shell/data_dir.hpp"
#include "shell/ui_events.hpp"

namespace zx {

namespace {

class LockedEngineSettings final : public EngineSettingsAccess {
 public:
  explicit LockedEngineSettings(EngineState& engine) : engine_(engine) {}
  nlohmann::json& library_settings() override { return engine_.library.settings; }
  std::optional<std::string> library_load_error() const override { return engine_.library_load_error; }
  std::filesystem::path config_dir() const override { return engine_.config_dir; }
  std::expected<std::filesystem::path, std::string> save_library_settings(
      std::string_view platform) override {
    return zx::save_library_settings(engine_, platform);
  }

 private:
  EngineState& engine_;
};

}  // namespace

void LiveUpdaterHost::with_engine_locked(const std::function<void(EngineSettingsAccess&)>& body) {
  auto engine = runtime_.engine->lock();
  LockedEngineSettings access(*engine);
  body(access);
}

std::string LiveUpdaterHost::platform_name() const {
  return runtime_.backend->platform_name();
}

std::string LiveUpdaterHost::app_package_version() const {
  return std::string(kAppVersion);
}

void LiveUpdaterHost::publish_library_changed() {
  publish_ui_events(shell_, UiNotifications{LibraryChanged{}});
}

}  // namespace zx
