/*
 * Checks that key_for_name folds case, surrounding spaces and aliases into canonical key names,
 * and accepts f1..f24 written with leading zeros or a plus. Anything else gives nullopt, including
 * a lone plus, several spaces, non-ASCII text and overflowing function numbers.
 */
#include "input/key_names.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(KeyForName, FoldsAliasesAndRefusesWhatIsNoKey) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Command", "cmd"},
      {" F5 ", "f5"},
      {"f05", "f5"},
      {"f+5", "f5"},
      {"F24", "f24"},
      {"f25", std::nullopt},
      {"f0", std::nullopt},
      {"f+", std::nullopt},
      {"f++5", std::nullopt},
      {"+", std::nullopt},
      {" ", "space"},
      {"  ", std::nullopt},
      {"", std::nullopt},
      {"rshift", std::nullopt},
      {"SHIFT", "shift"},
      {"option", "alt"},
      {"Escape", "esc"},
      {"pgdn", "pagedown"},
      {"ArrowLeft", "left"},
      {"backquote", "`"},
      {"backslash", "\\"},
      {"bracketright", "]"},
      {";", ";"},
      {"A", "a"},
      {"7", "7"},
      {"é", std::nullopt},
      {"prtsc", "print_screen"},
      {"f99999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(key_for_name(text), expected) << "'" << text << "'";
  // A 10240-character name is refused rather than matched.
  EXPECT_EQ(key_for_name(std::string(10240, 'a')), std::nullopt);
}

}  // namespace
}  // namespace zx
