#pragma once

#include <cstdint>

namespace zx {

// The time source every timed rule reads. Milliseconds on a monotonic scale whose origin is arbitrary;
// `sleep_ms` waits on the same scale. Production code takes a `Clock&`; tests pass a FakeClock
// (tests/support/fake_clock.hpp) whose sleep advances the time, so no test waits for a rule.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ms() const = 0;
  virtual void sleep_ms(uint64_t ms) = 0;
};

// CLOCK_MONOTONIC and nanosleep.
class SystemClock final : public Clock {
 public:
  uint64_t now_ms() const override;
  void sleep_ms(uint64_t ms) override;
};

// The process-wide system clock, for programs' entry points to hand down.
Clock& system_clock();

// Seconds since the Unix epoch with milliseconds (wall time, for log stamps only).
uint64_t wall_clock_ms();

}  // namespace zx
