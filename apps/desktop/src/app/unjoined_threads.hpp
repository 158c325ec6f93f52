#pragma once

// The threads the program never joins (engine tick, control channel): the process ends them. Tests that
// run the program's setup in-process wait here until they have returned before the shell goes away.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zx {

class UnjoinedThreads {
 public:
  void started() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void ended() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
  // True when none runs any more within `timeout`.
  bool wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace zx
