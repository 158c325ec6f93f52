/*
 * Tests the UTF-8 helpers: validity checks, lossy decoding to U+FFFD, dropping of ill-formed
 * bytes, scalar counting, Unicode white-space trimming, ASCII case helpers and lossy conversion to
 * UTF-16. Several cases compare the replacement count per fault across the lossy functions.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zx {
namespace {

// Each refused input breaks a different UTF-8 rule, so one table covers stray, overlong,
// surrogate, out-of-range, truncated and lone continuation forms.
TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("abc 中文 😀"));
  for (const char* bad :
       {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(Utf8, ValidityPastTheAsciiRuns) {
  // The check takes ASCII eight bytes at a time: a bad byte at any offset of a long text is found.
  const std::string ascii(40, 'a');
  // The first two bytes of a three-byte sequence are placed at each offset from 0 to 40 and must
  // fail. Adding the third byte must then pass. This covers positions inside and between
  // eight-byte blocks and at the very end.
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    std::string text = ascii;
    text.insert(at, "\xe4\xb8");
    EXPECT_FALSE(is_valid_utf8(text)) << at;
    text.insert(at + 2, "\xad");
    EXPECT_TRUE(is_valid_utf8(text)) << at;
  }
}

// Lossy decoding gives one U+FFFD for a truncated sequence and one for a stray byte, while
// without_ill_formed_utf8 drops both. utf8_sequence_length returns the byte length of the sequence
// at an offset, or 0 when that sequence is truncated or the offset is at the end.
TEST(Utf8, IllFormedSequencesReplacedOrDropped) {
  EXPECT_EQ(decode_utf8_lossy("a\xe4\xb8"
                              "b\xff"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_EQ(without_ill_formed_utf8("last read: '\"\xe4\xb8'"), "last read: '\"'");
  EXPECT_EQ(without_ill_formed_utf8("中\xc0\xaf文"), "中文");
  EXPECT_EQ(utf8_sequence_length("a中", 0), 1u);
  EXPECT_EQ(utf8_sequence_length("a中", 1), 3u);
  EXPECT_EQ(utf8_sequence_length("a\xe4\xb8", 1), 0u);
  EXPECT_EQ(utf8_sequence_length("a", 1), 0u);
}

TEST(Utf8, LossyDecodingKeepsEveryWellFormedRunWhole) {
  // Well-formed bytes are copied a run at a time: what sits on either side of a bad byte stays whole.
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  // An encoded surrogate yields three replacements, one per byte, while a truncated prefix yields
  // one.
  const Case cases[] = {
      {"\xff中文", "\xef\xbf\xbd中文"},
      {"中\x80\x80文", "中\xef\xbf\xbd\xef\xbf\xbd文"},
      {"ab中\xe4\xb8", "ab中\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80x\xed\xa0\x80y", "\xf0\x9f\x98\x80x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
    // Starting from non-empty output shows that append_utf8_lossy adds to the string rather than
    // replacing it.
    std::string out = "前";
    append_utf8_lossy(out, c.bytes);
    EXPECT_EQ(out, "前" + std::string(c.expected)) << c.bytes;
  }
}

TEST(Utf8, LengthCountsScalarValues) {
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_length("abc"), 3u);
  EXPECT_EQ(utf8_length("新按钮"), 3u);
  EXPECT_EQ(utf8_length("😀a"), 2u);
  // Ill-formed bytes count one each.
  EXPECT_EQ(utf8_length("\xff\xfe"), 2u);
}

TEST(Utf8, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
  // Ideographic and em spaces are trimmed at the ends, while an inner no-break space stays. A
  // trailing ASCII space after an ill-formed byte is still trimmed.
  EXPECT_EQ(trim_white_space("\u3000中\u00a0文\u2003"), "中\u00a0文");
  EXPECT_EQ(trim_white_space(" \u3000 "), "");
  EXPECT_EQ(trim_white_space("x"), "x");
  EXPECT_EQ(trim_white_space("\xff "), "\xff");
}

TEST(Utf8, AsciiCase) {
  EXPECT_EQ(ascii_lower("AbC-中"), "abc-中");
  EXPECT_TRUE(ascii_iequals("AA:bb", "aa:BB"));
  EXPECT_FALSE(ascii_iequals("a", "ab"));
}

TEST(Utf8, EncodesUtf16WithReplacementAndSurrogatePairs) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::u16string expected;
  };
  // Astral characters become surrogate pairs and NUL is kept. Replacement counts match the lossy
  // UTF-8 decoding above.
  const std::vector<Case> cases = {
      {"ascii and NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two and three bytes", "é中", u"é中"},
      {"astral becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence is one replacement", "\xE4\xB8", u"\uFFFD"},
      {"encoded surrogate is refused", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"empty", "", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(zx::encode_utf16_lossy(c.bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace zx
