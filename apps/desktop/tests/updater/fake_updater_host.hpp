#pragma once

// In-memory twin of the running application for the updater's commands: an engine state with a
// library `settings` object, a "disk" copy with a revision that another process can move, and a record
// of the notifications published (and whether the engine lock was held at the time).

#include "store/store_messages.hpp"
#include "updater/updater_host.hpp"

#include <mutex>

namespace zx::testing {

class FakeUpdaterHost final : public UpdaterHost, private EngineSettingsAccess {
 public:
  nlohmann::json settings = nlohmann::json::object();
  std::optional<std::string> load_error;
  std::filesystem::path dir = "/tmp/zx-config";
  std::string version = "1.4.0";

  nlohmann::json disk_settings = nlohmann::json::object();
  int disk_revision = 0;
  int engine_revision = 0;
  int saves = 0;
  int published = 0;
  bool published_under_lock = false;

  // Another process rewrote "remotes.json": the engine's revision is now stale.
  void change_on_disk() { ++disk_revision; }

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

  std::mutex mutex_;
  bool locked_ = false;
};

}  // namespace zx::testing
