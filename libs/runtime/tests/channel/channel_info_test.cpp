/*
 * Tests that read_channel_info takes port, token and pid in any order, skipping other fields. It
 * checks that write_channel_info emits them compactly in that order and round-trips, and that each
 * malformed input fails with an error containing a given fragment.
 */
#include "channel/channel_info.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

TEST(ChannelInfo, ReadsTheThreeFieldsInAnyOrderAndIgnoresOthers) {
  // The repeated "a" sits inside a skipped value, so it is not a duplicate field.
  auto info = read_channel_info(R"({"pid":77,"extra":[1,{"a":1,"a":2}],"token":"t","port":5000})");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(*info, (ChannelInfo{5000, "t", 77}));
}

TEST(ChannelInfo, WriterIsCompactInFieldOrderAndReadsBack) {
  // The largest u16 port and u32 pid must survive writing and reading back.
  const ChannelInfo info{65535, "abc", 4294967295u};
  EXPECT_EQ(write_channel_info(info), R"({"port":65535,"token":"abc","pid":4294967295})");
  EXPECT_EQ(read_channel_info(write_channel_info(info)), info);
}

TEST(ChannelInfo, RefusesWhatIsNotAChannelFile) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  const Case cases[] = {
      {"", ""},
      {"junk", ""},
      {"[]", "invalid type"},
      {R"({"token":"t","pid":1})", "missing field `port`"},
      {R"({"port":1,"pid":1})", "missing field `token`"},
      {R"({"port":1,"token":"t"})", "missing field `pid`"},
      {R"({"port":1,"port":2,"token":"t","pid":1})", "duplicate field `port`"},
      {R"({"port":70000,"token":"t","pid":1})", "u16"},
      {R"({"port":-1,"token":"t","pid":1})", "u16"},
      {R"({"port":1.5,"token":"t","pid":1})", ""},
      {R"({"port":"1","token":"t","pid":1})", "invalid type"},
      {R"({"port":1,"token":5,"pid":1})", "invalid type"},
      {R"({"port":1,"token":"t","pid":4294967296})", "u32"},
      {R"({"port":1,"token":"t","pid":1} x)", ""},
  };
  // An empty error_part matches any error, because find("") returns 0; those cases only require
  // failure.
  for (const Case& c : cases) {
    auto info = read_channel_info(c.text);
    ASSERT_FALSE(info.has_value()) << c.text;
    EXPECT_NE(info.error().find(c.error_part), std::string::npos) << c.text << " -> " << info.error();
  }
}

}  // namespace
}  // namespace zx
