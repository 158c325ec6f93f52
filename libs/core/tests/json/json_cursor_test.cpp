/*
 * Tests JsonCursor, a pull reader over JSON text, against parse_json. Whole values read with
 * read_value and finish must match the parser's result with number types kept, and texts the
 * parser refuses must fail too. The cursor is also walked member by member with begin_object,
 * next_member, begin_array and next_element, reading or skipping each value, and a failure is
 * checked to stay set.
 */
#include "json/json_cursor.hpp"

#include <gtest/gtest.h>

#include "json/json_parse.hpp"

namespace zx {
namespace {

using nlohmann::json;

// Equal values of equal types at every level (json's own == takes 1 and 1.0 for the same).
bool same_typed(const json& a, const json& b) {
  // The type test tells 1 from 1.0, which json's == alone would take as equal.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_typed(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_typed(a[i], b[i])) return false;
    }
    return true;
  }
  // Floats also compare sign bits, so -0.0 and 0.0 count as different although == calls them
  // equal.
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

std::optional<json> cursor_value(std::string_view text) {
  JsonCursor in(text);
  json value;
  // finish fails unless only white space remains, so a value followed by anything else is
  // rejected.
  if (!in.read_value(value) || !in.finish()) return std::nullopt;
  return value;
}

TEST(JsonCursor, ReadsWhatTheParserReads) {
  const std::vector<std::string> texts = {
      "0",
      "-0",
      "-0.0",
      "12",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5e3",
      "2E-2",
      "0.1",
      "true",
      "false",
      "null",
      R"("")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u00e9\u4e2d\ud83d\ude00\u0000")",
      "\"中文 \xF0\x9F\x98\x80 \x7F\"",
      " \t\r\n{ \"a\" : [ 1 , { } , [ ] ] , \"b\" : { \"c\" : null } } \n",
      R"({"z":1,"a":2})",
      R"([[[[[]]]]])",
      std::string(1000, '[') + std::string(1000, ']'),
  };
  for (const std::string& text : texts) {
    auto expected = parse_json(text);
    auto got = cursor_value(text);
    // When the parser refuses a text, as with the 1000-deep arrays, the cursor must refuse it as
    // well.
    if (!expected) {
      EXPECT_FALSE(got.has_value()) << text.substr(0, 40);  // too deep for both
      continue;
    }
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_TRUE(same_typed(*got, *expected)) << text << " -> " << got->dump();
  }
}

TEST(JsonCursor, RefusesWhatTheParserRefuses) {
  const std::vector<std::string> texts = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "tru",
      "nul",
      "\"abc",
      "\"a\x01\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xE4\xBD\"",
      "\"\xFF\"",
      "[1] 2",
      "{} {}",
      "1e400",
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(parse_json(text).has_value()) << text;
    EXPECT_FALSE(cursor_value(text).has_value()) << text;
  }
}

TEST(JsonCursor, StricterThanTheParserWhereRecordsNeedIt) {
  // A repeated key fails a value read as a tree, but not one skipped.
  EXPECT_FALSE(cursor_value(R"({"a":{"k":1,"k":2}})").has_value());
  JsonCursor skip(R"({"a":{"k":1,"k":2}} )");
  EXPECT_TRUE(skip.skip_value() && skip.finish());
  // Numbers that need rounding to another type, and the byte order mark, are left to the parser.
  EXPECT_FALSE(cursor_value("18446744073709551616").has_value());
  EXPECT_FALSE(cursor_value("\xEF\xBB\xBF{}").has_value());
  // Nothing but white space may follow the value, a NUL included.
  EXPECT_FALSE(cursor_value(std::string("{}\0x", 4)).has_value());
}

TEST(JsonCursor, WalksObjectsAndArraysMemberByMember) {
  // A 100000-byte string checks that long values are read in full.
  const std::string photo(100000, 'A');
  const std::string text =
      R"( {"name" : "x\ty", "list": ["a", "b"], "photo": ")" + photo + R"(", "skip": {"q": [1, 2]}} )";
  JsonCursor in(text);
  ASSERT_TRUE(in.begin_object());
  std::string_view key;
  std::vector<std::string> keys;
  std::string name;
  std::vector<std::string> list;
  std::string read_photo;
  // next_member returns false both at the object's end and on a failure, so ok() afterwards tells
  // the two apart.
  while (in.next_member(key)) {
    keys.emplace_back(key);
    if (key == "name") {
      ASSERT_TRUE(in.read_string(name));
    } else if (key == "list") {
      ASSERT_TRUE(in.begin_array());
      while (in.next_element()) ASSERT_TRUE(in.read_string(list.emplace_back()));
    } else if (key == "photo") {
      ASSERT_TRUE(in.read_string(read_photo));
    } else {
      ASSERT_TRUE(in.skip_value());
    }
  }
  ASSERT_TRUE(in.ok());
  EXPECT_TRUE(in.finish());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "list", "photo", "skip"}));
  EXPECT_EQ(name, "x\ty");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_photo, photo);

  // A failure is sticky and is not the end of an object.
  JsonCursor broken(R"({"a" 1})");
  ASSERT_TRUE(broken.begin_object());
  EXPECT_FALSE(broken.next_member(key));
  EXPECT_FALSE(broken.ok());
  EXPECT_FALSE(broken.skip_value());
  // After a failure, peek reports '\0' instead of the next character.
  EXPECT_EQ(broken.peek(), '\0');
}

}  // namespace
}  // namespace zx
