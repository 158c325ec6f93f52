// CRC-8 of SBC frame headers: polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x1D), most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zx::msbc {

inline constexpr std::uint8_t kSbcCrcInit = 0x0F;

// CRC over the first `bit_count` bits of `bytes` (whole bytes through the table, a trailing partial
// byte bit by bit), starting from 0x0F. `bit_count` beyond the span's size is limited to it.
std::uint8_t sbc_crc8(std::span<const std::uint8_t> bytes, std::size_t bit_count);

// CRC over whole bytes.
inline std::uint8_t sbc_crc8(std::span<const std::uint8_t> bytes) {
  return sbc_crc8(bytes, bytes.size() * 8);
}

}  // namespace zx::msbc
