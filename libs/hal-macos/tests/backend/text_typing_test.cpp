/*
 * Tests how the backend types text. chunk_utf16 splits UTF-16 text into runs of at most 16 units
 * without separating a surrogate pair, and single-line text is posted as Unicode key events one
 * chunk at a time. Text with line breaks is written to the clipboard with pbcopy and pasted with
 * cmd+v. Return is pressed afterwards on request, and a clipboard or key event failure stops
 * before anything further is posted.
 */
#include "backend/text_typing.hpp"

#include <gtest/gtest.h>

#include <random>

#include "mac_backend_fixture.hpp"
#include "process/process_runner.hpp"
#include "util/utf8.hpp"

namespace zx::testing {
namespace {

using TextTypingTest = MacBackendTest;

// Returns the sizes of the chunks chunk_utf16 produces, in order.
std::vector<std::size_t> chunk_sizes(std::u16string_view text) {
  std::vector<std::size_t> sizes;
  for (const auto& c : chunk_utf16(text)) sizes.push_back(c.size());
  return sizes;
}

TEST(ChunkUtf16, SplitsAtSixteenUnitsWithoutSplittingPairs) {
  struct Case {
    std::string name;
    std::u16string text;
    std::vector<std::size_t> sizes;
  };
  const std::u16string pair = u"\U0001F600";
  // A pair that would start at unit 16 moves whole to the next chunk, leaving a chunk of 15. A
  // lone high surrogate counts as one unit. Nine pairs give eight pairs, or 16 units, and then the
  // ninth alone.
  const std::vector<Case> cases = {
      {"empty", u"", {}},
      {"sixteen fit", std::u16string(16, u'a'), {16}},
      {"seventeen", std::u16string(17, u'a'), {16, 1}},
      {"pair at unit 16 moves on", std::u16string(15, u'a') + pair, {15, 2}},
      {"pair ending at 16 fits", std::u16string(14, u'a') + pair + u"b", {16, 1}},
      {"lone high surrogate is one unit", std::u16string(15, u'a') + u'\xD800' + u"b", {16, 1}},
      {"only pairs", pair + pair + pair + pair + pair + pair + pair + pair + pair, {16, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(chunk_sizes(c.text), c.sizes) << c.name;
}

TEST(ChunkUtf16, AgreesWithIconvOnRandomAstralTexts) {
  // The fixed seed makes the 20 rounds the same on every run. The characters mix one-, two-,
  // three- and four-byte UTF-8, and the four-byte ones become surrogate pairs.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, 5);
  for (int round = 0; round < 20; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < length; ++i) {
      switch (pick(rng)) {
        case 0:
          text += "a";
          break;
        case 1:
          text += "中";
          break;
        case 2:
          text += "😀";
          break;
        case 3:
          text += "𝄞";
          break;
        case 4:
          text += "é";
          break;
        default:
          text += "\U0010FFFD";
          break;
      }
    }
    // iconv's UTF-16LE output is the reference, and the loop below rebuilds each unit from its low
    // byte and its high byte.
    auto iconv = run_process("/usr/bin/iconv", {"-f", "UTF-8", "-t", "UTF-16LE"},
                             ProcessOptions{.stdin_bytes = text, .extra_env = {}});
    ASSERT_TRUE(iconv.has_value() && iconv->succeeded());
    std::u16string expected;
    for (std::size_t i = 0; i + 1 < iconv->stdout_bytes.size(); i += 2) {
      expected.push_back(
          static_cast<char16_t>(static_cast<unsigned char>(iconv->stdout_bytes[i]) |
                                (static_cast<unsigned char>(iconv->stdout_bytes[i + 1]) << 8)));
    }
    const auto chunks = chunk_utf16(encode_utf16_lossy(text));
    std::u16string joined;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      joined += chunks[i];
      // Every chunk but the last is full, or one short because the next character is a pair.
      if (i + 1 < chunks.size()) {
        // expected[joined.size()] is the first unit of the next chunk.
        const char16_t next = expected[joined.size()];
        EXPECT_TRUE(chunks[i].size() == 16 || (chunks[i].size() == 15 && next >= 0xD800 && next <= 0xDBFF));
        EXPECT_FALSE(next >= 0xDC00 && next <= 0xDFFF) << "a pair was split";
      }
    }
    EXPECT_EQ(joined, expected);
  }
}

TEST_F(TextTypingTest, SingleLineTextIsTypedAsUnicodeKeyEvents) {
  // 17 characters give a chunk of 16 and a chunk of 1. Each is a down and an up with key code 0
  // and no flags, all posted at the same timestamp.
  ASSERT_TRUE(backend->type_text(std::string(17, 'x'), false).has_value());
  const auto list = events->posted();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].event.type, kEventKeyDown);
  EXPECT_EQ(list[1].event.type, kEventKeyUp);
  EXPECT_EQ(list[0].event.key_code, 0);
  EXPECT_EQ(list[0].event.flags, 0u);
  EXPECT_EQ(list[0].event.unicode, std::u16string(16, u'x'));
  EXPECT_EQ(list[1].event.unicode, std::u16string(16, u'x'));
  EXPECT_EQ(list[2].event.unicode, u"x");
  EXPECT_EQ(list[3].at_ms, list[0].at_ms);  // no pause between chunks
}

TEST_F(TextTypingTest, AnyBytesAreTyped) {
  // The NUL byte is typed as it is, and the invalid UTF-8 byte 0xff becomes U+FFFD.
  ASSERT_TRUE(backend->type_text(std::string("a\0\xff", 3), false).has_value());
  EXPECT_EQ(events->posted()[0].event.unicode, std::u16string(u"a\0\uFFFD", 3));
}

TEST_F(TextTypingTest, EnterAfterTheText) {
  // Empty text with Enter posts only key code 36 with no Unicode string, and without Enter nothing
  // is posted.
  ASSERT_TRUE(backend->type_text("", true).has_value());
  auto list = events->posted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].event.key_code, 36);
  EXPECT_TRUE(list[0].event.unicode.empty());

  events->clear_posted();
  ASSERT_TRUE(backend->type_text("", false).has_value());
  EXPECT_TRUE(events->posted().empty());
}

TEST_F(TextTypingTest, LineBreaksGoThroughTheClipboardThenPaste) {
  stubs.install("/usr/bin/pbcopy");
  // A carriage return counts as a line break. The text goes unchanged to pbcopy's stdin with
  // LC_CTYPE=UTF-8 and no arguments.
  ASSERT_TRUE(backend->type_text("a\rb", true).has_value());
  const auto calls = stubs.calls("/usr/bin/pbcopy");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stdin_bytes, "a\rb");
  EXPECT_EQ(calls[0].env.at("LC_CTYPE"), "UTF-8");
  EXPECT_TRUE(calls[0].argv.empty());
  const auto list = events->posted();
  ASSERT_EQ(list.size(), 4u);  // cmd+v, then Return once
  EXPECT_EQ(list[0].event.key_code, 9);
  EXPECT_EQ(list[0].event.flags, 0x100008u);
  EXPECT_EQ(list[2].event.key_code, 36);
}

TEST_F(TextTypingTest, ClipboardFailures) {
  struct Case {
    std::string name;
    std::optional<StubAnswer> answer;  // nothing: no pbcopy at all
    std::string message_start;
  };
  // Every failure message starts with the same prefix. A bad exit status gives the bare prefix, a
  // child that never reads gives the write error, and a missing tool gives a start error.
  const std::vector<Case> cases = {
      {"exit status 1", StubAnswer().with_status(1), "无法写入剪贴板"},
      {"never reads", StubAnswer().never_reading(), "无法写入剪贴板：write: Broken pipe"},
      {"missing", std::nullopt, "无法写入剪贴板："},
  };
  for (const Case& c : cases) {
    ToolStubs tools;
    if (c.answer) tools.install("/usr/bin/pbcopy", *c.answer);
    // Builds a backend on these per-case stubs, so the fixture's own stubs stay unchanged.
    const auto mac = backend_with_tools(tools);
    events->clear_posted();
    // A large text, so that a child that never reads cannot take it all into the pipe.
    auto r = mac->type_text("line\n" + std::string(1 << 20, 'z'), true);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.message_start)) << c.name << ": " << r.error();
    if (c.name == "exit status 1") {
      EXPECT_EQ(r.error(), "无法写入剪贴板");
    }
    EXPECT_TRUE(events->posted().empty()) << c.name;  // no paste, no Return
  }
}

TEST_F(TextTypingTest, KeyEventFailureStopsTyping) {
  // Keyboard creation fails after two events: the first chunk of 16 is posted down and up, the
  // second chunk fails, and Return is never pressed.
  events->fail_creation_after(EventClass::Keyboard, 2);
  auto r = backend->type_text(std::string(20, 'q'), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "无法输入文字，请检查辅助功能权限");
  EXPECT_EQ(events->posted().size(), 2u);  // the first chunk stays typed; no Return
}

}  // namespace
}  // namespace zx::testing
