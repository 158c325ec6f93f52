#pragma once

// In-memory twin of the running application for the updater's commands: an engine state with a
// library and its `settings` object, chat-focus settings, load errors, a "disk" copy with a revision that
// another process can move, a record of the notifications, events, exit requests and shutdown steps, a
// fake clock and the updater's own fields.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "store/store_messages.hpp"
#include "support/fake_clock.hpp"
#include "updater/updater_host.hpp"
#include "updater/updater_state.hpp"

namespace zx::testing {

class FakeUpdaterHost final : public UpdaterHost, private EngineSettingsAccess {
 public:
  nlohmann::json settings = nlohmann::json::object();
  std::optional<std::string> load_error;
  std::optional<std::string> chat_focus_load_error;
  RemoteLibrary library;
  ChatFocusConfig chat_focus;
  std::filesystem::path dir = "/tmp/zx-config";
  std::filesystem::path tool_root = "/";
  std::string version = "1.4.0";

  nlohmann::json disk_settings = nlohmann::json::object();
  int disk_revision = 0;
  int engine_revision = 0;
  int saves = 0;
  int published = 0;
  bool published_under_lock = false;

  // Emitted events (name, payload) and a hook run after each one (with no lock held).
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::function<void(const nlohmann::json&)> on_event;
  std::vector<int> exit_requests;
  std::uint64_t exit_requested_at_ms = 0;
  bool quitting = false;
  int engine_shutdowns = 0;
  int source_drops = 0;
  FakeClock fake_clock;
  UpdaterState state;

  // Another process rewrote "remotes.json": the engine's revision is now stale.
  void change_on_disk() { ++disk_revision; }

  std::vector<nlohmann::json> progress_events() const {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events)
      if (name == "zentravox://update-progress") out.push_back(payload);
    return out;
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : progress_events()) out.push_back(e["stage"].get<std::string>());
    return out;
  }

  void with_engine_locked(const std::function<void(EngineSettingsAccess&)>& body) override {
    std::lock_guard lock(mutex_);
    locked_ = true;
    body(*this);
    locked_ = false;
  }
  std::string platform_name() const override { return "darwin"; }
  std::string app_package_version() const override { return version; }
  void publish_library_changed() override {
    ++published;
    published_under_lock = published_under_lock || locked_;
  }
  void emit_event(std::string_view name, const std::string& payload_json) override {
    events.emplace_back(std::string(name), nlohmann::json::parse(payload_json));
    if (on_event) on_event(events.back().second);
  }
  std::function<void(int)> app_exit_handle() override {
    return [this](int status) {
      exit_requests.push_back(status);
      exit_requested_at_ms = fake_clock.now_ms();
    };
  }
  void mark_quitting() override { quitting = true; }
  void drop_source_slots() override { ++source_drops; }
  std::string tool_path(std::string_view tool) const override {
    return (tool_root / std::filesystem::path(tool).relative_path()).string();
  }
  UpdaterState& updater_state() override { return state; }
  Clock& clock() override { return fake_clock; }

 private:
  nlohmann::json& library_settings() override { return settings; }
  std::optional<std::string> library_load_error() const override { return load_error; }
  std::filesystem::path config_dir() const override { return dir; }
  std::expected<std::filesystem::path, std::string> save_library_settings(
      std::string_view platform) override {
    if (platform != "darwin") return std::unexpected("unexpected platform");
    if (engine_revision != disk_revision) return std::unexpected(std::string(store_msg::kLibraryConflict));
    ++saves;
    disk_settings = settings;
    engine_revision = ++disk_revision;
    return dir / "remotes.json";
  }
  BackupExportSource backup_source(std::string_view platform) override {
    library.settings = settings;  // one settings object, as in the engine
    return BackupExportSource{library, chat_focus, load_error, chat_focus_load_error, platform};
  }
  void shutdown_engine() override { ++engine_shutdowns; }

  std::mutex mutex_;
  bool locked_ = false;
};

}  // namespace zx::testing
