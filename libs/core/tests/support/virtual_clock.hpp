#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "base/clock.hpp"

namespace zx::testing {

// A clock for tests of several threads: its time moves only when every thread taking part waits on it,
// and then straight to the earliest deadline among them, so timed rules run in virtual time without any
// test sleeping and without one busy thread racing another's deadline. The thread that makes the clock
// takes part; others are added by `enter` (their starter) and removed by `leave`.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start_ms = 1'000'000) : now_(start_ms) {}

  uint64_t now_ms() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleep_ms(uint64_t ms) override {
    std::unique_lock lock(mutex_);
    if (ms == 0) return;
    const uint64_t deadline = now_ + ms;
    due_.insert(deadline);
    advance_locked();
    moved_.wait(lock, [&] { return now_ >= deadline; });
  }

  bool passes_by_itself() const override { return false; }

  void enter() override {
    std::lock_guard lock(mutex_);
    ++members_;
  }

  void leave() override {
    std::lock_guard lock(mutex_);
    if (members_ > 0) --members_;
    advance_locked();
  }

  // Moves the time by hand (for a test thread that does not take part while it changes things).
  void advance(uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    due_.erase(due_.begin(), due_.upper_bound(now_));
    moved_.notify_all();
  }

 private:
  // Sleepers whose deadline has come are taken out of `due_` here, in the same step that moves the time,
  // so a thread not yet scheduled after its wake-up never counts as waiting.
  void advance_locked() {
    if (due_.empty() || due_.size() < members_) return;
    now_ = std::max(now_, *due_.begin());
    due_.erase(due_.begin(), due_.upper_bound(now_));
    moved_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  uint64_t now_;
  std::size_t members_ = 1;
  std::multiset<uint64_t> due_;
};

}  // namespace zx::testing
