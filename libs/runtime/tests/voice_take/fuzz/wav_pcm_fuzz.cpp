// Any bytes given as a WAV file: nothing may be read outside the buffer, the result is whole 16-bit
// samples of at most 60 s at 16 kHz, and a gain applied to it keeps its length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "voice_take/wav_pcm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pcm = zx::load_wav_pcm16k(std::span(data, size));
  if (!pcm) return 0;
  constexpr std::size_t kMaxBytes = 16000 * 60 * 2 + 2;  // interpolation may round up by one sample
  if (pcm->empty() || pcm->size() % 2 != 0 || pcm->size() > kMaxBytes) std::abort();
  const float gain = size > 0 ? static_cast<float>(data[0] % 40) - 8.0f : 0.0f;
  if (zx::apply_pcm_gain(*pcm, gain).size() != pcm->size()) std::abort();
  return 0;
}
