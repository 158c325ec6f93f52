/*
 * Keeps the phone remote's settings, status hook and running flag behind one mutex, so any thread
 * can read a copy of the settings, swap the hook or clear the flag. new_phone_server_state wraps a
 * state in a shared_ptr so that several owners can hold it.
 */
#include "shell/phone_server.hpp"

namespace zx {

PhoneServerState::PhoneServerState(PhoneRemoteConfig config, std::filesystem::path settings_path)
    : config_(config), settings_path_(std::move(settings_path)) {}

PhoneRemoteConfig PhoneServerState::snapshot_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

void PhoneServerState::set_status_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  // The hook is moved in under the lock, so a reader that holds the same lock never sees it half
  // replaced.
  status_hook_ = std::move(hook);
}

std::expected<void, std::string> PhoneServerState::start() {
  return std::unexpected(std::string("the phone remote server is not built yet"));
}

void PhoneServerState::stop() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

bool PhoneServerState::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

PhoneRemoteConfig load_phone_config(const std::filesystem::path& /*path*/) {
  return PhoneRemoteConfig{};
}

std::shared_ptr<PhoneServerState> new_phone_server_state(PhoneRemoteConfig config,
                                                         std::filesystem::path path) {
  return std::make_shared<PhoneServerState>(config, std::move(path));
}

}  // namespace zx
