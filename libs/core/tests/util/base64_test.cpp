#include "util/base64.hpp"
#include "util/message_template.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(encode_base64(plain), encoded) << plain;
    EXPECT_EQ(decode_base64_strict(encoded), std::string(plain)) << encoded;
  }
}

TEST(Base64, StrictDecodingRefusesForeignCharactersAndInnerPadding) {
  for (std::string_view bad : {"Zm9v-A==", "Zg==Zg==", "Zm 9v", "Zm9v\n"})
    EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}

TEST(MessageTemplate, FillsPlaceholdersInOrder) {
  EXPECT_EQ(fill_message("应用 {} 的聚焦模式无效：{}", {"com.a", "x"}), "应用 com.a 的聚焦模式无效：x");
  EXPECT_EQ(fill_message("no holes", {"x"}), "no holes");
  EXPECT_EQ(fill_message("{} and {}", {"one"}), "one and {}");
  EXPECT_EQ(fill_message("{}", {"{}"}), "{}");
}

}  // namespace
}  // namespace zx
