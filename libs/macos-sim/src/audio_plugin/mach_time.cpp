/*
 * Serves the mach clock from three atomics that tests set: mach_absolute_time reads the tick count
 * and mach_timebase_info copies out the stored ratio, so any thread sees the latest stored values.
 */
#include "audio_plugin/mach_time.hpp"

#include <atomic>

namespace {
std::atomic<std::uint64_t> g_ticks{0};
std::atomic<std::uint32_t> g_numer{1};
std::atomic<std::uint32_t> g_denom{1};
}  // namespace

extern "C" std::uint64_t mach_absolute_time(void) {
  return g_ticks.load();
}

extern "C" kern_return_t mach_timebase_info(mach_timebase_info_t info) {
  info->numer = g_numer.load();
  info->denom = g_denom.load();
  return KERN_SUCCESS;
}

namespace zx::macos_sim {
void set_mach_absolute_time(std::uint64_t ticks) {
  g_ticks.store(ticks);
}
void set_mach_timebase(std::uint32_t numer, std::uint32_t denom) {
  g_numer.store(numer);
  g_denom.store(denom);
}
}  // namespace zx::macos_sim
