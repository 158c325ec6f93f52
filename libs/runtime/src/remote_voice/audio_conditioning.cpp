/*
 * Turns raw 16-bit little-endian mono PCM into conditioned PCM and adds each chunk to the take's
 * running statistics. condition_voice_chunk passes every sample through a one-pole DC filter, then
 * the take's gain, the tanh limiter and a final clamp. The filter's previous input, previous
 * output and primed flag live in the take, so the filter carries on across chunks instead of
 * restarting. accumulate_take_statistics is called afterwards with both the raw and the processed
 * buffers.
 */
#include "remote_voice/audio_conditioning.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zx {
namespace {

// The low byte comes first, and the cast to int16_t makes the value signed, so bytes 0xFF 0xFF
// give -1.
std::int16_t sample_at(std::span<const std::uint8_t> pcm, std::size_t index) {
  return static_cast<std::int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

// Adds the knee times tanh of the excess, so output approaches threshold plus knee (29204, the
// ceiling) without reaching it. Example: 29204 in gives 21903 + 7301·tanh(1) ≈ 27463 out.
float soft_limit(float v) {
  const float magnitude = std::fabs(v);
  if (magnitude <= kLimiterThreshold) return v;
  const float limited =
      kLimiterThreshold + kLimiterKnee * std::tanh((magnitude - kLimiterThreshold) / kLimiterKnee);
  return std::copysign(limited, v);
}

}  // namespace

std::vector<std::uint8_t> condition_voice_chunk(VoiceTake& take, std::span<const std::uint8_t> raw) {
  const std::size_t samples = raw.size() / 2;
  // The gain is clamped to 0..24 dB, so a negative setting acts as 0 dB. Then it becomes a linear
  // factor: 6 dB gives about 2.0 and 24 dB about 15.85.
  const float gain = std::pow(10.0f, std::clamp(take.gain_db, 0.0f, kMaxVoiceGainDb) / 20.0f);
  std::vector<std::uint8_t> out(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto x = static_cast<float>(sample_at(raw, i));
    // The first sample of a take only primes the filter, so a DC offset never starts with a click.
    const float y = take.dc_primed ? (take.dc_prev_out + x - take.dc_prev_in) * kDcFilterCoefficient : 0.0f;
    take.dc_primed = true;
    take.dc_prev_in = x;
    take.dc_prev_out = y;
    const float v = soft_limit(gain * y);
    // Rounding could land past the limiter's range, so the clamp to ±29204 keeps every written
    // sample within that ceiling.
    const auto value = static_cast<std::int16_t>(
        std::clamp(static_cast<std::int32_t>(std::lround(v)), -kLimiterCeiling, kLimiterCeiling));
    out[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  return out;
}

void accumulate_take_statistics(VoiceTake& take, std::span<const std::uint8_t> raw,
                                std::span<const std::uint8_t> processed) {
  // Only samples present in both buffers count, and an odd trailing byte is ignored.
  const std::size_t n = std::min(raw.size(), processed.size()) / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t x = sample_at(raw, i);
    const std::int32_t p = sample_at(processed, i);
    take.raw_sum += x;
    take.raw_square_sum += static_cast<double>(x) * x;
    take.processed_square_sum += static_cast<double>(p) * p;
    const auto magnitude = static_cast<std::uint16_t>(std::abs(p));
    take.peak = std::max(take.peak, magnitude);
    // Anything above 29203 has reached the ceiling, so it counts as clipped.
    if (magnitude > kClippedAbove) ++take.clipped_count;
  }
  take.sample_count += n;
}

}  // namespace zx
