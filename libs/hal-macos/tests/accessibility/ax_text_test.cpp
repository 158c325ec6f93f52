/*
 * Table tests for the text helpers. They cover whitespace collapsing (zero-width, control,
 * full-width and no-break spaces), label shortening counted in characters, and the rewriting of
 * dot runs in menu titles.
 */
#include "accessibility/ax_text.hpp"

#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace zx::testing {
namespace {

TEST(AxText, CollapseWhitespace) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Zero-width characters and the byte-order mark are dropped with no gap. C0 and DEL control
  // characters, NEL, the ideographic and no-break spaces and the line separator become single
  // spaces, which are then trimmed. An invalid byte becomes U+FFFD.
  const Case cases[] = {
      {"  Save \t As \n", "Save As"},
      {"A\u200B\u200C\u200DB\uFEFF", "AB"},
      {"a\x01"
       "b\x7F"
       "c\u0085d",
       "a b c d"},
      {"\u3000全角\u00A0空白\u2028", "全角 空白"},
      {"", ""},
      {"\xff"
       "x",
       "\uFFFDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(collapse_whitespace(c.in), c.out) << c.in;
}

TEST(AxText, ShortLabelCutsCharactersNotBytes) {
  std::string cjk;
  // These are 61 three-byte characters. A 60-character label is 180 bytes, so a cut by bytes would
  // give the wrong count or split a character.
  for (int i = 0; i < 61; ++i) cjk += "发";
  const std::string label = short_label(cjk);
  EXPECT_EQ(utf8_length(label), 60u);
  EXPECT_TRUE(is_valid_utf8(label));
  EXPECT_EQ(short_label("  OK  "), "OK");
}

TEST(AxText, NormalizeMenuTitle) {
  EXPECT_EQ(normalize_menu_title("Save  As..."), "Save As…");
  // Only the first three dots of a run of four become an ellipsis. Existing ellipsis characters
  // are left as they are.
  EXPECT_EQ(normalize_menu_title("a....b"), "a….b");
  EXPECT_EQ(normalize_menu_title("Export……"), "Export……");
}

}  // namespace
}  // namespace zx::testing
