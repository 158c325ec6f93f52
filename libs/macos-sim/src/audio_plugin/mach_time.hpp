#pragma once
// The mach clock: host ticks and the timebase that turns them into nanoseconds. Here both are values that
// tests set; nothing advances on its own.
#ifdef __APPLE__
#include <mach/mach_time.h>
#else
#include <cstdint>

using kern_return_t = int;
constexpr kern_return_t KERN_SUCCESS = 0;

struct mach_timebase_info_data_t {
  std::uint32_t numer;
  std::uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t*;

extern "C" {
std::uint64_t mach_absolute_time(void);
kern_return_t mach_timebase_info(mach_timebase_info_t info);
}

namespace zx::macos_sim {
// Host time that mach_absolute_time() reports from now on (starts at 0).
void set_mach_absolute_time(std::uint64_t ticks);
// Timebase that mach_timebase_info() reports (starts at 1/1: one tick per nanosecond).
void set_mach_timebase(std::uint32_t numer, std::uint32_t denom);
}  // namespace zx::macos_sim
#endif
