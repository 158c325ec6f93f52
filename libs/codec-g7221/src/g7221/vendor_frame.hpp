#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zx::g7221 {

inline constexpr std::size_t kVendorFrameBytes = 40;
// The receiver exclusive-ors every 16-bit word of its frames with this mask.
inline constexpr std::uint16_t kVendorWordMask = 0x9645;

using VendorFrame = std::array<std::uint8_t, kVendorFrameBytes>;

// Undoes the receiver's rearrangement: its 20 little-endian words are permuted by four 3-cycles and
// masked. Returns the G.722.1 bit stream as 20 big-endian words, ready to be read most significant bit
// first.
VendorFrame unscramble_g7221_vendor_frame(std::span<const std::uint8_t, kVendorFrameBytes> frame);

}  // namespace zx::g7221
