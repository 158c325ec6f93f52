/*
 * Checks that pinyin dictionary text is parsed into entry lists keyed by the keypad digits of each
 * pinyin. Malformed lines are skipped, while invalid UTF-8 or an empty result fails the whole
 * parse. File loading reports the system's error text and chooses between a resources folder and
 * the folder itself. Line cases are parsed behind an anchor line, so a skipped line still leaves a
 * valid dictionary. A temp-folder fixture builds the file layouts, and a last test checks the
 * shipped dictionary when the build provides one.
 */
#include "ninekey/pinyin_dictionary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ninekey/nine_key_state.hpp"
#include "support/expected_matchers.hpp"

namespace zx {

// Lets gtest show an entry's four fields in failure messages instead of raw bytes.
void PrintTo(const PinyinEntry& e, std::ostream* os) {
  *os << "{" << e.word << ", " << e.pinyin << ", " << e.letter_count << ", " << e.frequency << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::Field;
using zx::testing::IsErr;
using zx::testing::IsOk;

constexpr std::string_view kAnchor =
    "好\thao\t1\n";  // keeps a dictionary non-empty when the line under test is skipped

TEST(PinyinDictionary, IndexesAWordUnderTheKeypadDigitsOfItsPinyin) {
  // Letters map to keypad digits and the space is dropped: z9 h4 o6 n6 g4 then g4 u8 o6 gives
  // 94664486, and those eight letters become letter_count 8.
  auto dictionary = parse_pinyin_dictionary("中国\tzhong guo\t100");
  ASSERT_THAT(dictionary, IsOk());
  const auto* list = dictionary->find("94664486");
  ASSERT_NE(list, nullptr);
  EXPECT_THAT(*list, ElementsAre(PinyinEntry{"中国", "zhong guo", 8, 100}));
  EXPECT_THAT(dictionary->keys, ElementsAre("94664486"));
}

// One line under test; an empty key means the parser must drop the line.
struct LineCase {
  std::string name;
  std::string line;
  std::string key;  // empty: the line is skipped
};

// Prints only the name, so parameter labels and failure output stay short.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class DictionaryLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DictionaryLine, IsIndexedOrSkipped) {
  const LineCase& c = GetParam();
  // The anchor comes first, so even a skipped line leaves the dictionary non-empty and the parse
  // succeeds.
  auto dictionary = parse_pinyin_dictionary(std::string(kAnchor) + c.line + "\n");
  ASSERT_THAT(dictionary, IsOk());
  if (c.key.empty()) {
    // Only the anchor's key may remain: h4 a2 o6 gives 426.
    EXPECT_THAT(dictionary->keys, ElementsAre("426")) << "the line must be skipped";
    return;
  }
  const auto* list = dictionary->find(c.key);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  // One digit per pinyin letter, so a two-digit key means letter_count 2.
  EXPECT_EQ(list->front().letter_count, c.key.size());
}

// Accepted lines map ü to 8 (l5 ü8 gives 58), fold upper case and the Kelvin sign to k, allow an
// empty word and the largest 64-bit frequency. Apostrophes, tone digits or marks, a wrong field
// count, a sign, a trailing space, an empty or overflowing frequency, blank pinyin or an empty
// line are all skipped.
INSTANTIATE_TEST_SUITE_P(
    Lines, DictionaryLine,
    ::testing::Values(LineCase{"UmlautLower", "绿\tlü\t5", "58"}, LineCase{"UmlautUpper", "绿\tLÜ\t5", "58"},
                      LineCase{"UpperCase", "中\tZHONG\t3", "94664"},
                      LineCase{"KelvinSignLowerCasesToK", "卡\t\u212Aa\t3", "52"},
                      LineCase{"EmptyWord", "\tzhong\t3", "94664"},
                      LineCase{"LargestFrequency", "中\tzhong\t18446744073709551615", "94664"},
                      LineCase{"Apostrophe", "西安\txi'an\t5", ""}, LineCase{"ToneDigit", "妈\tma1\t5", ""},
                      LineCase{"ToneMark", "中\tzhōng\t5", ""},
                      LineCase{"FourthField", "中\tzhong\t1\tx", ""}, LineCase{"TwoFields", "中\tzhong", ""},
                      LineCase{"SignedFrequency", "中\tzhong\t+1", ""},
                      LineCase{"TrailingSpace", "中\tzhong\t1 ", ""},
                      LineCase{"EmptyFrequency", "中\tzhong\t", ""},
                      LineCase{"FrequencyBeyond64Bits", "中\tzhong\t18446744073709551616", ""},
                      LineCase{"OnlySpaces", "中\t  \t1", ""}, LineCase{"EmptyLine", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(PinyinDictionary, CrLfLinesAndAnUnterminatedLastLineLoadLikeLf) {
  // The CR must not reach the frequency, and the last line needs no newline. Keys come out as 426
  // before 64 although ni is first in the text, so key order is not file order.
  auto dictionary = parse_pinyin_dictionary("你\tni\t9\r\n好\thao\t1");
  ASSERT_THAT(dictionary, IsOk());
  EXPECT_THAT(dictionary->keys, ElementsAre("426", "64"));
  EXPECT_EQ(dictionary->find("426")->front().frequency, 1u);
}

TEST(PinyinDictionary, ListsAreMostFrequentFirstAndKeepFileOrderOnTies) {
  // 乙 with 9 leads; 甲 and 丙 tie at 5 and keep their text order.
  auto dictionary = parse_pinyin_dictionary("甲\tni\t5\n乙\tni\t9\n丙\tni\t5\n丁\tma\t1\n");
  ASSERT_THAT(dictionary, IsOk());
  EXPECT_THAT(*dictionary->find("64"),
              ElementsAre(Field(&PinyinEntry::word, "乙"), Field(&PinyinEntry::word, "甲"),
                          Field(&PinyinEntry::word, "丙")));
}

TEST(PinyinDictionary, RefusesATextWithoutAnyUsableLine) {
  EXPECT_THAT(parse_pinyin_dictionary(""), IsErr(Eq("九键词库为空")));
  // Comment, blank and apostrophe lines are all skipped, leaving nothing, which gives the
  // empty-dictionary message.
  EXPECT_THAT(parse_pinyin_dictionary("西安\txi'an\t5\n# comment\n\n"), IsErr(Eq("九键词库为空")));
  // The 0xff byte fails the whole parse even though a good line comes before it.
  EXPECT_THAT(parse_pinyin_dictionary("你\tni\t1\n\xff\n"), IsErr(Eq("九键词库不是有效的 UTF-8 文本")));
}

class DictionaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder named after it, cleared first in case an earlier run left
    // files there.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("ninekey-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

TEST_F(DictionaryFiles, ReadFailureGivesTheSystemsErrorText) {
  // These are the platform's error texts, so the expected strings follow the system's wording.
  EXPECT_THAT(load_pinyin_dictionary(dir_ / "missing.txt"), IsErr(Eq("No such file or directory")));
  EXPECT_THAT(load_pinyin_dictionary(dir_), IsErr(Eq("Is a directory")));
}

TEST_F(DictionaryFiles, StartUpPrefersTheResourcesFolderThenTheDirectoryItself) {
  // An empty folder and an empty path both give no dictionary rather than an error.
  EXPECT_EQ(load_pinyin_dictionary_from_resources(dir_), nullptr);
  EXPECT_EQ(load_pinyin_dictionary_from_resources({}), nullptr);

  write(dir_ / "pinyin-simp-dictionary.txt", "好\thao\t1\n");
  auto fallback = load_pinyin_dictionary_from_resources(dir_);
  ASSERT_NE(fallback, nullptr);
  EXPECT_THAT(fallback->keys, ElementsAre("426"));

  write(dir_ / "resources" / "pinyin-simp-dictionary.txt", "你\tni\t1\n");
  auto preferred = load_pinyin_dictionary_from_resources(dir_);
  ASSERT_NE(preferred, nullptr);
  EXPECT_THAT(preferred->keys, ElementsAre("64"));

  // A file whose only line is skipped parses to nothing, so the folder's own file is loaded again.
  write(dir_ / "resources" / "pinyin-simp-dictionary.txt", "西安\txi'an\t5\n");  // unusable: falls back
  auto after_empty = load_pinyin_dictionary_from_resources(dir_);
  ASSERT_NE(after_empty, nullptr);
  EXPECT_THAT(after_empty->keys, ElementsAre("426"));
}

TEST(ShippedDictionary, SixFourListsNiFirst) {
#ifndef ZX_PINYIN_DICTIONARY
  GTEST_SKIP() << "rime-data-pinyin-simp is not installed, so the build produced no dictionary resource";
#else
  const std::filesystem::path path = ZX_PINYIN_DICTIONARY;
  auto dictionary = load_pinyin_dictionary(path);
  ASSERT_THAT(dictionary, IsOk());
  // The license file must be installed next to the dictionary resource.
  EXPECT_TRUE(std::filesystem::exists(path.parent_path() / "pinyin-simp-dictionary.LICENSE.txt"));

  NineKeyState state;
  refresh_nine_key_candidates(state, &*dictionary, "64");
  ASSERT_FALSE(state.candidates.empty());
  EXPECT_EQ(state.candidates.front().word, "你");
  EXPECT_EQ(state.candidates.front().pinyin, "ni");
  // The shipped list for 64 fills the candidate cap exactly.
  EXPECT_EQ(state.candidates.size(), kNineKeyMaxCandidates);
#endif
}

}  // namespace
}  // namespace zx
