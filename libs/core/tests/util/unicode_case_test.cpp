#include "util/unicode_case.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(UnicodeLower, MapsBeyondAscii) {
  EXPECT_EQ(unicode_lower("Safari"), "safari");
  EXPECT_EQ(unicode_lower("ÉCOLE Ωmega"), "école ωmega");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // full mapping in the root locale
  EXPECT_EQ(unicode_lower("微信 WeChat"), "微信 wechat");
  EXPECT_EQ(unicode_lower("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(unicode_lower(""), "");
}

}  // namespace
}  // namespace zx
