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
// Inline: the decoder reads most of a frame one bit at a time.
inline std::optional<unsigned> read_g7221_bits(G7221BitReader& reader, int count) {
  if (count < 1 || count > 5 || reader.remaining() < static_cast<std::size_t>(count)) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (int i = 0; i < count; ++i, ++reader.position) {
    value = (value << 1) | ((reader.bytes[reader.position >> 3] >> (7 - (reader.position & 7))) & 1U);
  }
  return value;
}

// Consumes bits up to and including the first 0 bit; true when the end was reached without meeting a 0.
bool g7221_rest_all_ones(G7221BitReader& reader);

}  // namespace zx::g7221
