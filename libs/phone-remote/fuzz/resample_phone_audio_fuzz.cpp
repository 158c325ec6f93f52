// Any bytes at any rate and channel count through the phone audio conversion: the output is whole 16-bit
// samples and never larger than the frame count allows at the lowest input rate.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "input/phone_voice.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::memcpy(&rate, data, 4);
  std::memcpy(&channels, data + 4, 2);
  const std::span<const std::uint8_t> pcm(data + 6, size - 6);
  const std::string out = zx::resample_phone_audio(pcm, rate, channels);
  if (out.size() % 2 != 0) std::abort();
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t frames = pcm.size() / (2 * c);
  // At most twice the frames (8 kHz is the lowest rate read), plus the one sample a short chunk gives.
  if (out.size() / 2 > frames * 2 + 1 && !(rate == 16000 && channels == 1)) std::abort();
  if (rate == 16000 && channels == 1 && out.size() != (pcm.size() & ~std::size_t{1})) std::abort();
  return 0;
}
