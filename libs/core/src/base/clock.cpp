/*
 * Implements the clocks: the system clock reads CLOCK_MONOTONIC and sleeps with nanosleep, the
 * start-relative clock subtracts its first reading, and wall time reads CLOCK_REALTIME.
 */
#include "base/clock.hpp"

#include <cerrno>
#include <ctime>

namespace zx {

uint64_t SystemClock::now_ms() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

void SystemClock::sleep_ms(uint64_t ms) {
  // 2500 ms becomes {2, 500000000}; nanosleep writes what is still left into `left`, so a signal
  // resumes the remainder rather than restarting.
  timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>((ms % 1000u) * 1'000'000u)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

uint64_t StartRelativeClock::now_ms() const {
  const uint64_t now = base_.now_ms();
  // Clamps at 0, so a reading at or before the start never wraps.
  return now > start_ms_ ? now - start_ms_ : 0;
}

uint64_t wall_clock_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

}  // namespace zx
