// Doubling the sample rate of 8 kHz voice so that every voice source delivers 16 kHz.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zx::adpcm {

// Each input sample s gives floor((prev + s) / 2) then s, with prev the previous input sample; the
// first sample's prev is `previous` (the last sample of the caller's previous call) or, without
// history, the sample itself. n samples in, 2n out.
std::vector<std::int16_t> upsample_2x(std::span<const std::int16_t> samples,
                                      std::optional<std::int16_t> previous = std::nullopt);

}  // namespace zx::adpcm
