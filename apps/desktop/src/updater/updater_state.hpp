#pragma once

// The updater's fields of the live runtime. They live as long as the application and are never written
// to disk. Each optional sits behind its own lock, which is held only to read or replace it; the two
// flags are shared so that a running download can hold them.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "update/release_feed.hpp"
#include "updater/update_download.hpp"

namespace zx {

template <typename T>
class LockedSlot {
 public:
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

struct UpdaterState {
  // The release of the last successful update check.
  LockedSlot<ReleaseInfo> last_check_release;
  std::shared_ptr<std::atomic<bool>> update_download_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> update_cancel_requested = std::make_shared<std::atomic<bool>>(false);
  // The installer of the last successful download.
  LockedSlot<DownloadedUpdate> downloaded_update;
  // The thread that ends the application after an installer was started; joined with the state.
  std::jthread exit_thread;
};

}  // namespace zx
