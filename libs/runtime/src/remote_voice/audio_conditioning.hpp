#pragma once

// Conditioning of remote voice audio before it reaches the virtual microphone: a DC filter, the take's
// gain (0..24 dB) and a tanh soft limiter that keeps loud speech below full scale, then the take's
// running statistics. The filter state and statistics live in the take record.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/voice_take.hpp"

namespace zx {

inline constexpr float kDcFilterCoefficient = 0.96149117f;
inline constexpr float kMaxVoiceGainDb = 24.0f;
inline constexpr float kLimiterThreshold = 21903.0f;
inline constexpr float kLimiterKnee = 7301.0f;
inline constexpr std::int32_t kLimiterCeiling = 29204;
inline constexpr std::int32_t kClippedAbove = 29203;

// One chunk of 16-bit little-endian mono samples through the filter, gain and limiter (an odd last byte
// is ignored). Updates the take's filter state.
std::vector<std::uint8_t> condition_voice_chunk(VoiceTake& take, std::span<const std::uint8_t> raw);

// Adds the raw and processed samples of one chunk to the take's statistics.
void accumulate_take_statistics(VoiceTake& take, std::span<const std::uint8_t> raw,
                                std::span<const std::uint8_t> processed);

}  // namespace zx
