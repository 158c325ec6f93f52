#include "json/json_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/json_fields.hpp"
#include "json/json_writer.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

TEST(JsonParse, LastDuplicateWinsWithoutMarks) {
  auto value = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"], 2);
  EXPECT_EQ(json_duplicate_key(*value), std::nullopt);
}

TEST(JsonParse, MarksRepeatedKeysPerObject) {
  auto value = parse_json_marking_duplicates(R"({"x":{"k":1,"j":0,"k":2,"j":3},"y":[{"a":1}],"z":1})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json_duplicate_key(*value), std::nullopt);
  EXPECT_EQ(json_duplicate_key((*value)["x"]), "k");
  EXPECT_EQ((*value)["x"]["k"], 2);
  EXPECT_EQ(json_duplicate_key((*value)["y"][0]), std::nullopt);
  // The mark never shows in written text, and strip removes it.
  EXPECT_EQ(json_to_compact(*value), R"({"x":{"j":3,"k":2},"y":[{"a":1}],"z":1})");
  auto stripped = without_duplicate_marks(*value);
  EXPECT_EQ(stripped["x"].size(), 2u);
  EXPECT_EQ(jsonf::refuse_duplicates((*value)["x"]).error(), "duplicate field `k`");
}

TEST(JsonParse, ErrorTextsQuoteWholeCharactersOnly) {
  // The parser quotes the bytes it read last, which can stop inside a character.
  for (const char* text : {"中", "\"中", "[\"\xE4\xB8", "{\"a\":\xE4\xB8\xAD}", "\"\xFF\""}) {
    auto value = parse_json(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_TRUE(is_valid_utf8(value.error())) << value.error();
    EXPECT_NE(value.error().find("last read"), std::string::npos) << value.error();
  }
}

TEST(JsonParse, MalformedTextIsAnErrorNotAnException) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "{\"a\":1} x", "\"\xff\"", "1e400"}) {
    auto value = parse_json_marking_duplicates(text);
    EXPECT_FALSE(value.has_value()) << text;
    if (!value) {
      EXPECT_FALSE(value.error().empty());
    }
  }
}

// A document is one value plus white space: nothing may follow it, a NUL byte included (the parser
// underneath would take the NUL for the end of the input).
TEST(JsonParse, NothingButWhiteSpaceFollowsTheDocument) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> refused[] = {
      {"{}\0garbage"s, "trailing characters at line 1 column 3"},
      {"{\"a\":1}\n \0"s, "trailing characters at line 2 column 2"},
      {"[1]\0"s, "trailing characters at line 1 column 4"},
      {"\0"s, ""},                // nothing before the NUL: the parser's own error
      {"{\"a\":\"x\0y\"}"s, ""},  // inside a string: the unfinished text's error
  };
  for (const auto& [text, error] : refused) {
    for (auto parse : {parse_json, parse_json_marking_duplicates}) {
      auto value = parse(text);
      ASSERT_FALSE(value) << ::testing::PrintToString(text);
      if (!error.empty()) {
        EXPECT_EQ(value.error(), error);
      }
    }
  }
  EXPECT_TRUE(parse_json(" {\"a\":1} \n\t\r "));
}

TEST(JsonParse, NestingIsBounded) {
  std::string deep(kJsonMaxDepth + 1, '[');
  deep += std::string(kJsonMaxDepth + 1, ']');
  auto too_deep = parse_json(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded");
  std::string ok(kJsonMaxDepth, '[');
  ok += std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(parse_json(ok));
  // The depth of a text is what the parser counts against the limit; brackets in strings do not nest.
  EXPECT_EQ(json_text_depth(ok), kJsonMaxDepth);
  EXPECT_EQ(json_text_depth(deep), kJsonMaxDepth + 1);
  EXPECT_EQ(json_text_depth("1"), 0);
  EXPECT_EQ(json_text_depth(R"({"a":"[[{\"[","b":[{}],"c":[]})"), 3);
}

TEST(JsonFields, ErrorTexts) {
  using nlohmann::json;
  EXPECT_EQ(jsonf::read_unsigned<std::uint32_t>(json::parse("2.0")).error(),
            "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(jsonf::read_unsigned<std::uint16_t>(json(70000)).error(),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(jsonf::read_unsigned<std::uint8_t>(json(-1)).error(), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(jsonf::read_unsigned<std::uint16_t>(json("7")).error(),
            "invalid type: string \"7\", expected u16");
  EXPECT_EQ(*jsonf::read_unsigned<std::uint16_t>(json(65535)), 65535);
  EXPECT_EQ(jsonf::read_string(json(nullptr)).error(), "invalid type: null, expected a string");
  EXPECT_EQ(jsonf::read_bool(json::array()).error(), "invalid type: sequence, expected a boolean");
  EXPECT_EQ(jsonf::read_f64(json::object()).error(), "invalid type: map, expected f64");
  EXPECT_EQ(*jsonf::read_f32(json(12)), 12.0f);
  EXPECT_EQ(jsonf::missing_field("name"), "missing field `name`");
}

}  // namespace
}  // namespace zx
