#include "msbc/sbc_crc.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zx::msbc {
namespace {

TEST(SbcCrc, EmptyInputIsInitialValue) { EXPECT_EQ(sbc_crc8({}), kSbcCrcInit); }

}  // namespace
}  // namespace zx::msbc
