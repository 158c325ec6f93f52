// Writes and reads of the loopback ring at any sample time and count: nothing may crash or overflow, and
// every value read back is finite (non-finite input is stored as silence).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loopback_ring.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kMostFrames = 70000;  // past the ring's length, to wrap around it
  static std::vector<float> buffer(2 * std::size_t(kMostFrames));
  while (size >= 13) {
    const bool write = data[0] & 1;
    // Mostly I/O-cycle sizes; now and then a count longer than the ring.
    const bool long_count = (data[0] & 0x7E) == 0x7E;
    std::int64_t sample_time;
    std::memcpy(&sample_time, data + 1, sizeof sample_time);
    std::uint32_t count;
    std::memcpy(&count, data + 9, sizeof count);
    data += 13;
    size -= 13;
    count %= long_count ? kMostFrames : 1100;
    const std::size_t values = 2 * std::size_t(count);
    if (write) {
      // Samples from the remaining input (NaN and infinities included), else a ramp.
      for (std::size_t i = 0; i < values; ++i) {
        if (size >= 4 && i < 64) {
          std::memcpy(&buffer[i], data, 4);
          data += 4;
          size -= 4;
        } else {
          buffer[i] = float(i);
        }
      }
      ZXLoopbackWrite(sample_time, count, buffer.data());
    } else {
      ZXLoopbackRead(sample_time, count, buffer.data());
      for (std::size_t i = 0; i < values; ++i) {
        if (!std::isfinite(buffer[i])) std::abort();
      }
    }
  }
  return 0;
}
