/*
 * Tests the format of structural_locator. It is "struct:" followed by three 16-hex-digit parts
 * derived from the ancestor path and the element's own entry, plus an "id=" part only when the
 * element has an identifier. It also tests the keyword match that recognises a message composer
 * field from its identifier or placeholder.
 */
#include "accessibility/element_locator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ax_test_tree.hpp"
#include "base/sha256.hpp"

namespace zx::testing {
namespace {

class ElementLocatorTest : public AxTreeTest {};

TEST_F(ElementLocatorTest, StructuralLocatorOfSixteenHexParts) {
  load(R"({"applications": [{"pid": 5, "children": [{"role": "AXWindow", "id": "main", "children": [
    {"role": "AXGroup", "children": [{"name": "box", "role": "AXTextArea", "id": " Composer "},
                                     {"name": "plain", "role": "AXTextArea"}]}]}]}]})");
  const std::string locator = structural_locator(tree, element("box"));
  EXPECT_THAT(locator,
              ::testing::MatchesRegex("struct:[0-9a-f]{16}:[0-9a-f]{16}:[0-9a-f]{16}:id=[0-9a-f]{16}"));
  // The path joins entries of the form role||identifier with '>', from the element up to the
  // window. The identifier stays raw in the path, but the id part hashes it trimmed and
  // lower-cased. The first part is the first 16 hex digits of the path's SHA-256.
  const std::string path = "AXTextArea|| Composer >AXGroup||>AXWindow||main";
  EXPECT_EQ(locator, "struct:" + sha256_hex(path).substr(0, 16) + ":" + short_hash(path) + ":" +
                         short_hash("AXTextArea|| Composer ") + ":id=" + short_hash("composer"));
  // Without an identifier there is no id part.
  EXPECT_THAT(structural_locator(tree, element("plain")),
              ::testing::MatchesRegex("struct:[0-9a-f]{16}:[0-9a-f]{16}:[0-9a-f]{16}"));
}

TEST(ComposerKeywords, IdentifierThenPlaceholder) {
  struct Case {
    std::string_view identifier;
    std::string_view placeholder;
    bool matches;
  };
  // Either the identifier or the placeholder may match. "other" with a matching placeholder still
  // matches, and leading spaces in the placeholder are ignored. Neither "chat" nor "message" alone
  // is a keyword.
  const Case cases[] = {
      {"Prompt-Textarea", "", true},
      {"x-chat-input-1", "", true},
      {"", "  Ask anything…", true},
      {"", "向 DeepSeek 发送消息", true},
      {"other", "发消息", true},
      {"other", "Search", false},
      {"", "", false},
      {"chat", "message", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_composer_keywords(c.identifier, c.placeholder), c.matches)
        << c.identifier << c.placeholder;
  }
}

}  // namespace
}  // namespace zx::testing
