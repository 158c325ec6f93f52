#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/clock.hpp"

namespace zx::testing {

// A clock tests move by hand. Sleeping advances it at once and is recorded, so timed rules (25 ms pauses,
// retry delays, time-outs) are exact assertions and no test waits.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(uint64_t start_ms = 1'000'000) : now_(start_ms) {}

  uint64_t now_ms() const override { return now_.load(); }
  void sleep_ms(uint64_t ms) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
    }
    now_.fetch_add(ms);
  }

  void advance(uint64_t ms) { now_.fetch_add(ms); }
  void set(uint64_t ms) { now_.store(ms); }

  std::vector<uint64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<uint64_t> now_;
  mutable std::mutex mutex_;
  std::vector<uint64_t> sleeps_;
};

}  // namespace zx::testing
