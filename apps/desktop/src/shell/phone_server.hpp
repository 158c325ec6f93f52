#pragma once

// The phone remote as the shell sees it: its settings file, the shared server state with its status
// hook, start and stop. The phone server itself is not built yet: the settings read as switched off, so
// setup never starts it, and stopping does nothing.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zx {

struct PhoneRemoteConfig {
  bool enabled = false;
};

class PhoneServerState {
 public:
  PhoneServerState(PhoneRemoteConfig config, std::filesystem::path settings_path);

  // A copy of the settings under the state's lock.
  PhoneRemoteConfig snapshot_config() const;
  // Replaces the hook the server calls on every status change.
  void set_status_hook(std::function<void()> hook);
  std::expected<void, std::string> start();
  void stop();
  bool running() const;

 private:
  mutable std::mutex mutex_;
  PhoneRemoteConfig config_;
  std::filesystem::path settings_path_;
  std::function<void()> status_hook_;
  bool running_ = false;
};

// "phone-remote.json": the defaults until the phone remote's settings reader lands.
PhoneRemoteConfig load_phone_config(const std::filesystem::path& path);
std::shared_ptr<PhoneServerState> new_phone_server_state(PhoneRemoteConfig config,
                                                         std::filesystem::path path);

}  // namespace zx
