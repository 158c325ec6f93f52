/*
 * Tests jsonf::read_bytes, which accepts bytes written either as a JSON array of integers 0 to 255
 * or as standard padded base64 text, and refuses anything else with a fixed error text. Both forms
 * must decode to the same bytes, and each refused case pins the exact message.
 */
#include "json/json_bytes.hpp"

#include <gtest/gtest.h>

#include "util/base64.hpp"

namespace zx::jsonf {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ReadBytes, ListAndBase64GiveTheSameBytes) {
  EXPECT_EQ(read_bytes(nlohmann::json::array({82, 73, 70, 70, 0, 255})), (Bytes{82, 73, 70, 70, 0, 255}));
  EXPECT_EQ(read_bytes("UklGRgD/"), (Bytes{82, 73, 70, 70, 0, 255}));
  EXPECT_EQ(read_bytes("UklGRg=="), (Bytes{82, 73, 70, 70}));
  EXPECT_EQ(read_bytes("UklGRgA="), (Bytes{82, 73, 70, 70, 0}));
  // Empty text and an empty array both give no bytes.
  EXPECT_EQ(read_bytes(""), Bytes{});
  EXPECT_EQ(read_bytes(nlohmann::json::array()), Bytes{});

  // 769 bytes of i × 7 mod 256 pass through every byte value, since 7 is odd. Because 769 = 3 ×
  // 256 + 1, the last group holds one byte, so the round trip also covers "==" padding.
  Bytes all(256 * 3 + 1);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(read_bytes(encode_base64(std::span<const unsigned char>(all.data(), all.size()))), all);
}

struct Refused {
  const char* name;
  nlohmann::json value;
  std::string error;
};

class ReadBytesRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ReadBytesRefuses, WithTheReadersText) {
  const auto read = read_bytes(GetParam().value);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), GetParam().error);
}

// The length is checked before the characters: "a b" fails on its length 3, not on the blank. Bad
// characters are reported with their offset, quoted if printable and as a byte number otherwise.
// "=" may only end the text, and the unused bits after the last byte must be zero, which "QR=="
// breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBytesRefuses,
    ::testing::Values(
        Refused{"ByteAbove255", {1, 256}, "invalid value: integer `256`, expected u8"},
        Refused{"NegativeByte", {-1}, "invalid value: integer `-1`, expected u8"},
        Refused{"TextInList", {"A"}, "invalid type: string \"A\", expected u8"},
        Refused{"Number", 5, "invalid type: integer `5`, expected a sequence or a base64 text"},
        Refused{"Null", nullptr, "invalid type: null, expected a sequence or a base64 text"},
        Refused{"Blanks", "a b", "invalid base64 text: its length 3 is not a multiple of 4"},
        Refused{"BlankInAGroup", "Ukl Rg==",
                "invalid base64 text: character byte 32 at offset 3 is not in the standard alphabet"},
        Refused{"LineBreak", "UklG\nRg=",
                "invalid base64 text: character byte 10 at offset 4 is not in the "
                "standard alphabet"},
        Refused{"UrlAlphabet", "ab-_",
                "invalid base64 text: character '-' at offset 2 is not in the standard "
                "alphabet"},
        Refused{"PadInside", "QQ==QUJD", "invalid base64 text: \"=\" at offset 2 before the end"},
        Refused{"ThreePads", "Q===", "invalid base64 text: \"=\" at offset 1 before the end"},
        Refused{"OnlyPads", "====", "invalid base64 text: \"=\" at offset 0 before the end"},
        Refused{"MissingPad", "UklGRg", "invalid base64 text: its length 6 is not a multiple of 4"},
        Refused{"ShortPad", "UklGRg=", "invalid base64 text: its length 7 is not a multiple of 4"},
        Refused{"BitsAfterTheLastByte", "QR==", "invalid base64 text: bits are set after the last byte"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx::jsonf
