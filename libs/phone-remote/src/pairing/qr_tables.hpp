#pragma once

// Fixed tables of QR Code Model 2 at error correction level M, versions 1 to 10.
// Origin: ISO/IEC 18004:2015, Table 9 (codewords and error correction blocks per version and level) and
// Annex E, Table E.1 (row and column coordinates of the alignment pattern centres).

#include <array>
#include <cstdint>

namespace zx::qr {

inline constexpr int kMaxVersion = 10;

struct VersionBlocks {
  std::uint16_t total_codewords;  // data and error correction codewords of the symbol
  std::uint8_t ec_codewords_per_block;
  std::uint8_t blocks;  // blocks of group 1 and group 2 together
};

// Index: version - 1.
inline constexpr std::array<VersionBlocks, kMaxVersion> kLevelMBlocks = {{
    {26, 10, 1},
    {44, 16, 1},
    {70, 26, 1},
    {100, 18, 2},
    {134, 24, 2},
    {172, 16, 4},
    {196, 18, 4},
    {242, 22, 4},
    {292, 22, 5},
    {346, 26, 5},
}};

// Alignment pattern centre coordinates per version (0 ends a list).
inline constexpr std::array<std::array<std::uint8_t, 3>, kMaxVersion> kAlignmentCentres = {{
    {0, 0, 0},
    {6, 18, 0},
    {6, 22, 0},
    {6, 26, 0},
    {6, 30, 0},
    {6, 34, 0},
    {6, 22, 38},
    {6, 24, 42},
    {6, 26, 46},
    {6, 28, 50},
}};

// Format information: the two bits of level M.
inline constexpr std::uint32_t kLevelMFormatBits = 0b00;

}  // namespace zx::qr
