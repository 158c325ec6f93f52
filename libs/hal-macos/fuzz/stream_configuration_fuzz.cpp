// Any stream configuration bytes, truncated or claiming more buffers than they hold, are read without
// going past their end; the answer agrees with a plain reading of the whole buffers present.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "audio_bridge/audio_devices.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool answer = zx::stream_configuration_has_channels(bytes);
  bool expected = false;
  if (size >= 4) {
    const uint64_t count = data[0] | (data[1] << 8) | (data[2] << 16) | (uint64_t{data[3]} << 24);
    for (uint64_t i = 0; i < count && 8 + (i + 1) * 16 <= size; ++i) {
      const size_t at = 8 + i * 16;
      if (data[at] | data[at + 1] | data[at + 2] | data[at + 3]) expected = true;
    }
  }
  if (answer != expected) std::abort();
  return 0;
}
