// IMA ADPCM decoding of the 4-bit voice payloads of Android TV voice remotes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zx::adpcm {

// Highest valid step index; a larger one passed in is limited to this.
inline constexpr std::uint8_t kMaxStepIndex = 88;

// Result of one payload: two samples per byte, plus the state to pass to the next payload.
struct ImaAdpcmDecoded {
  std::vector<std::int16_t> samples;
  std::int16_t predictor = 0;
  std::uint8_t step_index = 0;
};

// Decodes `payload` starting from `predictor` and `step_index` (limited to 88 first). Each byte gives
// two codes: the high nibble first when `high_nibble_first`, else the low nibble first. Any byte
// sequence is valid input; this cannot fail.
ImaAdpcmDecoded decode_ima_adpcm(std::span<const std::uint8_t> payload, std::int16_t predictor,
                                 std::uint8_t step_index, bool high_nibble_first);

// Same, appending to `out` and updating `predictor` and `step_index` in place, for callers that
// keep one buffer across payloads.
void decode_ima_adpcm_into(std::span<const std::uint8_t> payload, std::int16_t& predictor,
                           std::uint8_t& step_index, bool high_nibble_first, std::vector<std::int16_t>& out);

}  // namespace zx::adpcm
