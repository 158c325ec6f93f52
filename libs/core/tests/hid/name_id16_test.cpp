/*
 * Checks name_id16: blanks are trimmed, Unicode ones included, the name is upper-cased and its
 * non-ASCII bytes are dropped, then the low 16 bits of its CRC-32 are kept. A name with nothing
 * left maps to 1.
 */
#include "hid/name_id16.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(NameId16, LowBitsOfCrc32OfTheUpperCasedAsciiName) {
  EXPECT_EQ(name_id16(" abc "), 0x0348);  // CRC-32("ABC") = 0xA3830348
  EXPECT_EQ(name_id16("ABC"), 0x0348);
  EXPECT_EQ(name_id16("a\xE4\xBD\xA0"
                      "bc"),
            0x0348);                          // non-ASCII bytes dropped
  EXPECT_EQ(name_id16("123456789"), 0x3926);  // CRC-32 check value 0xCBF43926
}

TEST(NameId16, NothingLeftGivesOne) {
  EXPECT_EQ(name_id16(""), 1);
  EXPECT_EQ(name_id16("   "), 1);
  EXPECT_EQ(name_id16("\xE9\x81\xA5\xE6\x8E\xA7\xE5\x99\xA8"), 1);  // "遥控器"
}

TEST(NameId16, UnicodeBlanksAtTheEndsAreTrimmed) {
  EXPECT_EQ(name_id16("\u3000abc\u00A0"), 0x0348);
}

}  // namespace
}  // namespace zx
