#include "adpcm/ima_adpcm.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zx::adpcm {
namespace {

TEST(ImaAdpcm, ByteHighNibbleFirstFromZero) {
  const std::vector<std::uint8_t> payload = {0x12};
  const auto high = decode_ima_adpcm(payload, 0, 0, true);
  EXPECT_EQ(high.samples, (std::vector<std::int16_t>{1, 4}));
}

}  // namespace
}  // namespace zx::adpcm
