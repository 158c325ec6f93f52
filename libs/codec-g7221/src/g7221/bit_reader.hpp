#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zx::g7221 {

// Reads a frame's bits most significant bit first, byte 0 first (the words of the bit stream big-endian).
struct G7221BitReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;  // in bits
  std::size_t total = 0;     // in bits

  explicit G7221BitReader(std::span<const std::uint8_t> frame) : bytes(frame), total(frame.size() * 8) {}

  [[nodiscard]] std::size_t remaining() const { return total - position; }
};

// Reads `count` bits (1 to 5) as an unsigned number; consumes nothing and yields no value when fewer remain.
std::optional<unsigned> read_g7221_bits(G7221BitReader& reader, int count);

// Consumes bits up to and including the first 0 bit; true when the end was reached without meeting a 0.
bool g7221_rest_all_ones(G7221BitReader& reader);

}  // namespace zx::g7221
