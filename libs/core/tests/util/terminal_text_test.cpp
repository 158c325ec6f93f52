#include "util/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zx {
namespace {

TEST(TerminalText, EscapesControlsButNewlineAndTab) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"plain 中文 text", "plain 中文 text"},
      {"line\nnext\tcol", "line\nnext\tcol"},
      {"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
      {"\x1b]0;title\x07", "\\u{1b}]0;title\\u{7}"},
      {"a\0b\rc"s, "a\\u{0}b\\u{d}c"},
      {"del\x7f", "del\\u{7f}"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u{9b}2J"},  // C1 CSI in UTF-8
      {"nel\xc2\x85", "nel\\u{85}"},
      {"\xc2\xa0nbsp kept", "\xc2\xa0nbsp kept"},
      {"bad \xff\xc2", "bad \xff\xc2"},  // ill-formed bytes are not controls
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escape_terminal_controls(text), expected) << text;
}

TEST(TerminalText, JsonKeepsItsEscapesAndGainsDelAndC1) {
  EXPECT_EQ(escape_json_terminal_controls("{\"m\":\"\\u001b[2J\x7f\xc2\x9b\xc2\xa0\"}"),
            "{\"m\":\"\\u001b[2J\\u007f\\u009b\xc2\xa0\"}");
}

}  // namespace
}  // namespace zx
