/*
 * Keeps the process-wide set in function statics, reachable only through its locked accessor.
 */
#include "sources/learned_voice_devices.hpp"

#include <mutex>

namespace zx {

Locked<LearnedVoiceDevices> lock_learned_voice_devices() {
  static std::mutex mutex;
  static LearnedVoiceDevices devices;
  return Locked<LearnedVoiceDevices>(mutex, devices);
}

}  // namespace zx
