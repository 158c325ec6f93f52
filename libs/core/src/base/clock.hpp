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

  // Whether time passes by itself. A wait for another thread's work blocks on such a clock (and is woken
  // by the work at once); on a virtual clock, whose time moves only while its threads wait, it steps.
  virtual bool passes_by_itself() const { return true; }
  // Threads that wait on this clock together: a starter calls `enter` for a thread before starting it and
  // the thread calls `leave` as it ends (a thread blocked outside the clock, joining others, leaves for
  // that time). Real clocks ignore both; a virtual clock moves only once every such thread waits.
  virtual void enter() {}
  virtual void leave() {}
};

// CLOCK_MONOTONIC and nanosleep.
class SystemClock final : public Clock {
 public:
  uint64_t now_ms() const override;
  void sleep_ms(uint64_t ms) override;
};

// The process-wide system clock, for programs' entry points to hand down.
Clock& system_clock();

// Milliseconds since it was made, on another clock's scale (0 at its start). A running program makes one
// and hands it to everything timed, so that a time stamped by one thread is a deadline for another.
class StartRelativeClock final : public Clock {
 public:
  explicit StartRelativeClock(Clock& base) : base_(base), start_ms_(base.now_ms()) {}
  uint64_t now_ms() const override;
  void sleep_ms(uint64_t ms) override { base_.sleep_ms(ms); }
  bool passes_by_itself() const override { return base_.passes_by_itself(); }
  void enter() override { base_.enter(); }
  void leave() override { base_.leave(); }

 private:
  Clock& base_;
  const uint64_t start_ms_;
};

// Seconds since the Unix epoch with milliseconds (wall time, for log stamps only).
uint64_t wall_clock_ms();

}  // namespace zx
