/*
 * Turns one 40-byte receiver frame into the G.722.1 bit stream. It reads 20 little-endian 16-bit
 * words, moves the words named by four 3-cycles, then masks each word and writes it back high byte
 * first.
 */
#include "g7221/vendor_frame.hpp"

namespace zx::g7221 {

namespace {

struct Cycle {
  int a, b, c;
};

constexpr std::array<Cycle, 4> kCycles = {{{4, 16, 9}, {8, 3, 11}, {2, 6, 18}, {7, 13, 17}}};

}  // namespace

VendorFrame unscramble_g7221_vendor_frame(std::span<const std::uint8_t, kVendorFrameBytes> frame) {
  std::array<std::uint16_t, kVendorFrameBytes / 2> words{};
  for (std::size_t k = 0; k < words.size(); ++k) {
    words[k] = static_cast<std::uint16_t>(frame[2 * k] | (frame[2 * k + 1] << 8));
  }
  for (const Cycle& cycle : kCycles) {
    const std::uint16_t old_a = words[cycle.a];
    const std::uint16_t old_b = words[cycle.b];
    const std::uint16_t old_c = words[cycle.c];
    // Each cycle rotates forward: the word at a goes to b, b goes to c and c goes to a. The four
    // cycles share no index, so their order does not matter.
    words[cycle.a] = old_c;
    words[cycle.b] = old_a;
    words[cycle.c] = old_b;
  }
  VendorFrame out{};
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::uint16_t word = words[k] ^ kVendorWordMask;
    out[2 * k] = static_cast<std::uint8_t>(word >> 8);
    out[2 * k + 1] = static_cast<std::uint8_t>(word & 0xFF);
  }
  return out;
}

}  // namespace zx::g7221
