/*
 * Checks that tokens_equal holds only for byte-identical strings of equal length; a changed last
 * byte, a shorter prefix or a differing byte after an embedded NUL each make them unequal.
 */
#include "util/token_compare.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

TEST(TokenCompareTest, EqualOnlyWhenEveryByteAndTheLengthMatch) {
  EXPECT_TRUE(tokens_equal("", ""));
  EXPECT_TRUE(tokens_equal("0123456789abcdef", "0123456789abcdef"));
  EXPECT_FALSE(tokens_equal("0123456789abcdef", "0123456789abcdeF"));
  EXPECT_FALSE(tokens_equal("0123456789abcdef", "0123456789abcde"));
  EXPECT_FALSE(tokens_equal("", "a"));
  EXPECT_FALSE(tokens_equal(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace zx
