#include "commands/live_updater_host.hpp"

#include "backend/system_tools.hpp"
#include "engine/library_change.hpp"
#include "engine/release.hpp"
#include "engine/write_refusal_text.hpp"
#include "shell/data_dir.hpp"
#include "shell/library_runtime.hpp"
#include "shell/ui_events.hpp"

namespace zx {

namespace {

class LockedEngineSettings final : public EngineSettingsAccess {
 public:
  LockedEngineSettings(EngineState& engine, const PlatformBackend& backend)
      : engine_(engine), backend_(backend) {}
  nlohmann::json& library_settings() override { return engine_.library.settings; }
  std::optional<std::string> library_load_error() const override { return engine_.library_load_error; }
  std::filesystem::path config_dir() const override { return engine_.config_dir; }
  std::expected<std::filesystem::path, std::string> save_library_settings(
      std::string_view platform) override {
    auto saved = zx::save_library_settings(engine_, platform);
    if (saved) return saved.value();
    refusal = saved.error();
    // Worded before the files are taken over (the caller first puts its settings back): as taken over.
    return std::unexpected(refused_write_text(RefusedWriter::SettingsSave, saved.error()));
  }
  BackupExportSource backup_source(std::string_view platform) override {
    return BackupExportSource{engine_.library, engine_.chat_focus, engine_.library_load_error,
                              engine_.chat_focus_load_error, platform};
  }
  // The install path ends the program right after, so the release notifications have no reader.
  void shutdown_engine() override { (void)zx::shutdown_engine(engine_, backend_); }

  // The last refused save, followed up once the caller has put its settings back.
  std::optional<WriteRefusal> refusal;

 private:
  EngineState& engine_;
  const PlatformBackend& backend_;
};

}  // namespace

void LiveUpdaterHost::with_engine_locked(const std::function<void(EngineSettingsAccess&)>& body) {
  UiNotifications notifications;
  {
    auto engine = runtime_.engine->lock();
    LockedEngineSettings access(*engine, *runtime_.backend);
    body(access);
    if (access.refusal)
      notifications = take_over_after_refusal(shell_, runtime_, *engine, *access.refusal).notifications;
  }
  if (!notifications.empty()) publish_ui_events(shell_, notifications);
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

void LiveUpdaterHost::emit_event(std::string_view name, const std::string& payload_json) {
  (void)shell_.emit(name, payload_json);
}

std::function<void(int)> LiveUpdaterHost::app_exit_handle() {
  // The shell lives until the process ends, so the exit thread may keep a reference to it.
  Shell* shell = &shell_;
  return [shell](int status) { shell->request_exit(status); };
}

void LiveUpdaterHost::mark_quitting() {
  runtime_.quit_requested->store(true);
  runtime_.shutting_down->store(true);
}

void LiveUpdaterHost::drop_source_slots() {
  zx::drop_source_slots(runtime_);
}

std::string LiveUpdaterHost::tool_path(std::string_view tool) const {
  // The runtime's tool root: "/" in the program, where no setting moves it.
  return runtime_.tools.path(tool);
}

UpdaterState& LiveUpdaterHost::updater_state() {
  return runtime_.updater;
}

Clock& LiveUpdaterHost::clock() {
  return *runtime_.clock;
}

}  // namespace zx
