// SBC tables used by the mSBC decoder (generated into sbc_tables.cpp by tools/gen_sbc_tables.py).
#pragma once

#include <array>
#include <cstdint>

namespace zx::msbc {

// CRC-8 byte table, polynomial 0x1D, most significant bit first.
extern const std::array<std::uint8_t, 256> kSbcCrcTable;
// Loudness allocation offsets for 16 kHz, 8 subbands.
extern const std::array<std::int8_t, 8> kSbcLoudnessOffset16k8;
// Synthesis matrix N[k][i] = cos((i + 0.5)(k + 4)pi/8) in Q13, row-major [16][8].
extern const std::array<std::int32_t, 128> kSbcSynthesisMatrix8Q13;
// Synthesis window D[i] = -8 * C[i] in Q15 (C the prototype filter), rounded down.
extern const std::array<std::int32_t, 80> kSbcWindow8Q15;

}  // namespace zx::msbc
