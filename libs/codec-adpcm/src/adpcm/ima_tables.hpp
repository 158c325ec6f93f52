// The IMA ADPCM quantiser tables (generated into ima_tables.cpp by tools/gen_ima_tables.py).
#pragma once

#include <array>
#include <cstdint>

namespace zx::adpcm {

// Step size by step index 0..88.
extern const std::array<std::int16_t, 89> kImaStepTable;
// Step index change by 4-bit code.
extern const std::array<std::int8_t, 16> kImaIndexTable;

}  // namespace zx::adpcm
