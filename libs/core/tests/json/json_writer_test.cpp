/*
 * Tests for the JSON output layer, where JsonWriter builds text step by step through begin and
 * end, key, value and entry calls in pretty or compact style. Free helpers turn whole
 * nlohmann::json values, single strings and single numbers into text. The cases check indentation
 * and separators, the byte order of keys in free values, string escaping, replacement of
 * ill-formed UTF-8, and the shortest round-trip form of doubles and floats. parse_json is used to
 * confirm that escaped output still reads back as JSON.
 */
#include "json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json_parse.hpp"

namespace zx {
namespace {

TEST(JsonWriter, EmptyContainers) {
  EXPECT_EQ(json_to_pretty(nlohmann::json::object()), "{}");
  EXPECT_EQ(json_to_pretty(nlohmann::json::array()), "[]");
  // An empty container stays on one line even when nested in a pretty object, so no indented blank
  // line appears between its braces.
  EXPECT_EQ(json_to_pretty(nlohmann::json{{"a", nlohmann::json::object()}, {"b", nlohmann::json::array()}}),
            "{\n  \"a\": {},\n  \"b\": []\n}");
}

TEST(JsonWriter, PrettyAndCompactLayout) {
  JsonWriter pretty(JsonStyle::Pretty);
  JsonWriter compact(JsonStyle::Compact);
  // Both writers get the identical call sequence, so the two expected texts below differ only in
  // whitespace and newlines.
  for (JsonWriter* w : {&pretty, &compact}) {
    w->begin_object();
    w->entry_uint("version", 2);
    w->key("list");
    w->begin_array();
    w->value_string("x");
    w->begin_object();
    w->entry_bool("ok", true);
    w->end_object();
    w->end_array();
    w->key("none");
    w->value_null();
    w->end_object();
  }
  EXPECT_EQ(pretty.text(),
            "{\n  \"version\": 2,\n  \"list\": [\n    \"x\",\n    {\n      \"ok\": true\n    }\n  ],\n"
            "  \"none\": null\n}");
  EXPECT_EQ(compact.text(), R"({"version":2,"list":["x",{"ok":true}],"none":null})");
}

TEST(JsonWriter, FreeValuesHaveKeysInByteOrderAtEveryLevel) {
  // Uppercase sorts before lowercase, so "Z" precedes "a" and "A" precedes "a". The sort reaches
  // the nested object and the objects inside arrays, while array elements keep their input order.
  auto value = parse_json(R"({"théme":1,"b":{"z":1,"A":2,"a":3},"a":[{"y":1,"x":2}],"Z":0})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json_to_compact(*value), R"({"Z":0,"a":[{"x":2,"y":1}],"b":{"A":2,"a":3,"z":1},"théme":1})");
}

TEST(JsonWriter, StringsEscapeOnlyQuotesBackslashAndControls) {
  std::string out;
  static constexpr char kText[] = "中文 \"q\" \\ \n\t\x01\x1f/\x7f";
  append_json_string(out, std::string_view(kText, sizeof kText - 1));
  EXPECT_EQ(out, "\"中文 \\\"q\\\" \\\\ \\n\\t\\u0001\\u001f/\x7f\"");
}

TEST(JsonWriter, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // EF BF BD is the UTF-8 encoding of U+FFFD. A truncated tail at the end of the input yields one
  // replacement, while stray, surrogate and overlong bytes yield one replacement per byte.
  const Case cases[] = {
      {"\xE4\xB8", "\"\xEF\xBF\xBD\""},                              // a character cut in half
      {"ok \xE4\xB8\xAD\xE4", "\"ok 中\xEF\xBF\xBD\""},              // whole characters stay
      {"\xFF\xFE\n", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\n\""},             // one per ill-formed byte
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\\\"\""},            // an overlong form
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                  // four bytes, well formed
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // Each output, including its replacement characters, must still parse as JSON.
    EXPECT_TRUE(parse_json(out).has_value()) << out;
  }
  // Keys and free values go through the same rule.
  JsonWriter w(JsonStyle::Compact);
  w.begin_object();
  // entry_json sends both the raw key and a string nested in the free value through the same
  // replacement.
  w.entry_json("\xE4", nlohmann::json::array({"a\xB8"}));
  w.end_object();
  EXPECT_EQ(w.text(), "{\"\xEF\xBF\xBD\":[\"a\xEF\xBF\xBD\"]}");
}

TEST(JsonWriter, LongStringsComeOutWhole) {
  // A multibyte character sits just past the first 1 MiB, so output that is cut or split in chunks
  // would break that character or drop the tail.
  const std::string photo = std::string(1 << 20, 'A') + "中" + std::string(1000, 'b');
  std::string out;
  append_json_string(out, photo);
  EXPECT_EQ(out, "\"" + photo + "\"");
}

struct DoubleCase {
  double value;
  const char* text;
};

TEST(JsonNumbers, DoublesInShortestRoundTripForm) {
  // Integral doubles keep ".0". Exponent form starts at 1e16 and at 1e-6 and below, while 1e15 and
  // 1e-5 print as plain decimals. The exponent has no plus sign and no leading zeros.
  const DoubleCase cases[] = {
      {12.0, "12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.35, "0.35"},
      {0.4, "0.4"},
      {0.12, "0.12"},
      {1.0 / 3, "0.3333333333333333"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {123456.5, "123456.5"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {1e21, "1e21"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
    // Round trip.
    EXPECT_EQ(std::stod(c.text), c.value) << c.text;
  }
  // Infinity and NaN have no JSON number form, so both are written as the literal null.
  EXPECT_EQ(format_json_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_json_double(std::nan("")), "null");
}

TEST(JsonNumbers, FloatsFromTheirOwnShortestForm) {
  EXPECT_EQ(format_json_float(12.0f), "12.0");
  // The float's own shortest digits are used; widening it to double first would print the long
  // expansion shown in the comment.
  EXPECT_EQ(format_json_float(12.1f), "12.1");  // not 12.100000381469727
  EXPECT_EQ(format_json_float(0.1f), "0.1");
  EXPECT_EQ(format_json_float(-3.25f), "-3.25");
  EXPECT_EQ(format_json_float(24.0f), "24.0");
  EXPECT_EQ(format_json_float(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(format_json_float(-std::numeric_limits<float>::infinity()), "null");
  JsonWriter w(JsonStyle::Compact);
  w.begin_array();
  w.value_float(7.3f);
  // Widening 7.3f to double before writing exposes its extra digits, as the second array element
  // shows.
  w.value_double(static_cast<double>(7.3f));
  w.end_array();
  EXPECT_EQ(w.text(), "[7.3,7.300000190734863]");
}

TEST(JsonWriter, IntegersAndFloatsInFreeValues) {
  // 1e2 reads as a floating value and comes out as "100.0", while the largest 64-bit unsigned
  // integer is kept exactly, so integers and floats stay distinct in free values.
  auto value = parse_json(R"({"a":-5,"b":18446744073709551615,"c":2.0,"d":1e2,"e":0.1})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json_to_compact(*value), R"({"a":-5,"b":18446744073709551615,"c":2.0,"d":100.0,"e":0.1})");
}

}  // namespace
}  // namespace zx
