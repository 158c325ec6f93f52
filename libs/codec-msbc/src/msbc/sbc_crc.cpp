/*
 * Computes the SBC header CRC-8 starting from 0x0F. Whole bytes go through the lookup table, then
 * any leftover bits of the last byte are fed in one at a time.
 */
#include "msbc/sbc_crc.hpp"

#include <algorithm>

#include "msbc/sbc_tables.hpp"

namespace zx::msbc {

std::uint8_t sbc_crc8(std::span<const std::uint8_t> bytes, std::size_t bit_count) {
  bit_count = std::min(bit_count, bytes.size() * 8);
  std::uint8_t crc = kSbcCrcInit;
  const std::size_t whole = bit_count / 8;
  for (std::size_t i = 0; i < whole; ++i) crc = kSbcCrcTable[crc ^ bytes[i]];
  const std::size_t rest = bit_count % 8;
  if (rest != 0) {
    const std::uint8_t last = bytes[whole];
    for (std::size_t bit = 0; bit < rest; ++bit) {
      // Bits of the partial byte are taken from its most significant end; for example, rest 3
      // feeds bits 7, 6 and 5.
      const bool in = ((last >> (7 - bit)) & 1U) != 0;
      const bool top = (crc & 0x80U) != 0;
      crc = static_cast<std::uint8_t>(crc << 1);
      if (in != top) crc ^= 0x1D;
    }
  }
  return crc;
}

}  // namespace zx::msbc
