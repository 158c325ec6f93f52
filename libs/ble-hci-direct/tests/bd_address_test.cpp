/*
 * Checks that parse_bd_address turns colon-separated hex into six bytes in reverse (HCI) order. It
 * accepts either case, a leading space, a trailing type suffix and one to four digits per group.
 * It rejects wrong group counts, values above 0xFF, empty or sign-only groups, negatives and a
 * bare 0x. format_bd_addr reverses the bytes back.
 */
#include <gtest/gtest.h>

#include "hci/bd_address.hpp"

namespace zx {
namespace {

using Address = std::array<std::uint8_t, 6>;

TEST(BdAddress, TextBecomesHciOrderAndBack) {
  struct Case {
    const char* text;
    std::optional<Address> address;
  };
  for (const Case& c : {
           Case{"AA:BB:CC:DD:EE:01", Address{0x01, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}},
           Case{" aa:bb:cc:dd:ee:1 /random", Address{0x01, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}},
           Case{"+a:0:00ff:1:2:3", Address{0x03, 0x02, 0x01, 0xFF, 0x00, 0x0A}},
           Case{"AA:BB:CC:DD:EE", std::nullopt},
           Case{"AA:BB:CC:DD:EE:01:02", std::nullopt},
           Case{"AA:BB:CC:DD:EE:100", std::nullopt},
           Case{"AA:BB::DD:EE:01", std::nullopt},
           Case{"AA:BB:CC:DD:EE:+", std::nullopt},
           Case{"AA:BB:CC:DD:EE:-1", std::nullopt},
           Case{"AA:BB:CC:DD:EE:0x", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parse_bd_address(c.text), c.address) << c.text;
  }
  const Address bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  EXPECT_EQ(format_bd_addr(bytes), "06:05:04:03:02:01");
}

}  // namespace
}  // namespace zx
