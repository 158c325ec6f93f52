/*
 * Scales 16-bit samples by a gain, either one at a time or across a little-endian byte buffer.
 */
#include "util/pcm16.hpp"

#include <algorithm>
#include <cmath>

namespace zx {

std::int16_t scale_pcm16_sample(std::int16_t sample, float factor) {
  const float scaled = std::round(static_cast<float>(sample) * factor);
  // Clamping in float before the cast keeps out-of-range results defined: 20000 × 2 = 40000
  // becomes 32767.
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::vector<std::uint8_t> scale_pcm16(std::span<const std::uint8_t> pcm, float factor) {
  std::vector<std::uint8_t> out(pcm.size() / 2 * 2);
  for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) {
    // Low byte first; the cast turns bytes 0x00 0x80 into −32768.
    const auto sample = static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8));
    const auto value = static_cast<std::uint16_t>(scale_pcm16_sample(sample, factor));
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return out;
}

}  // namespace zx
