#pragma once

// 16-bit little-endian mono PCM, the voice pipeline's sample format: scaling by a gain factor.

#include <cstdint>
#include <span>
#include <vector>

namespace zx {

// `sample` × `factor` in single precision, rounded half away from zero and clamped to 16 bits.
std::int16_t scale_pcm16_sample(std::int16_t sample, float factor);

// Every whole sample scaled as above; an odd trailing byte is dropped.
std::vector<std::uint8_t> scale_pcm16(std::span<const std::uint8_t> pcm, float factor);

}  // namespace zx
