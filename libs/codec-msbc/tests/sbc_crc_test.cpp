#include "msbc/sbc_crc.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zx::msbc {
namespace {

// Plain bit-serial CRC-8, polynomial 0x1D, MSB first, from 0x0F.
std::uint8_t bitwise_crc(const std::vector<std::uint8_t>& bytes, std::size_t bits) {
  std::uint8_t crc = 0x0F;
  for (std::size_t i = 0; i < bits; ++i) {
    const bool in = ((bytes[i / 8] >> (7 - i % 8)) & 1U) != 0;
    const bool top = (crc & 0x80U) != 0;
    crc = static_cast<std::uint8_t>(crc << 1);
    if (in != top) crc ^= 0x1D;
  }
  return crc;
}

TEST(SbcCrc, KnownValues) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t crc;
  };
  // The first: a silent mSBC frame (reserved bytes and scale factors all zero), as the reference
  // encoder writes it: AD 00 00 C5 00 00 00 00.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0xC5},
      {{}, 0x0F},
      {{0x0F}, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(sbc_crc8(c.bytes), c.crc);
}

TEST(SbcCrc, TableAndPartialBytesMatchBitSerialCrc) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(1 + rng() % 12);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::size_t bits = rng() % (bytes.size() * 8 + 1);
    ASSERT_EQ(sbc_crc8(bytes, bits), bitwise_crc(bytes, bits)) << bits << " bits";
  }
}

TEST(SbcCrc, BitCountIsLimitedToTheInput) {
  const std::vector<std::uint8_t> bytes = {0x12, 0x34};
  EXPECT_EQ(sbc_crc8(bytes, 1000), sbc_crc8(bytes));
}

}  // namespace
}  // namespace zx::msbc
