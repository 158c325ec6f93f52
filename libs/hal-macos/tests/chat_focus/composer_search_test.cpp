/*
 * Checks how a composer input is found in an accessibility tree in three ways: by the structural
 * signature learned for it through locate_element, by placeholder keywords through
 * find_composer_by_keywords, and through find_composer, which tries a ComposerCache first and logs
 * each failed lookup. Trees are built from JSON with a window, a history scroll area and a bottom
 * group of inputs. Each test maps the element found back to the node name it was given. Other
 * tests cover signature parsing, the reasons a field is refused focus, and walks through a tree
 * whose children loop back.
 */
#include "chat_focus/composer_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../accessibility/ax_test_tree.hpp"
#include "accessibility/element_locator.hpp"
#include "chat_focus/history_scroll.hpp"

namespace zx::testing {
namespace {

using ::testing::HasSubstr;

// A chat window: inputs are given as extra JSON nodes inside one group.
std::string chat_window(std::string_view inputs, std::string_view window_extra = "") {
  // window_extra is spliced right after the window's frame and before its children, so it has to
  // begin with a comma.
  return std::string(
             R"({"applications": [{"name": "app", "pid": 7, "attrs": {"AXFocusedWindow": {"ref": "win"}},
    "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 800, 1000])") +
         std::string(window_extra) + R"(, "children": [
      {"name": "list", "role": "AXScrollArea", "frame": [0, 60, 800, 700]},
      {"name": "group", "role": "AXGroup", "frame": [0, 800, 800, 200], "children": [)" +
         std::string(inputs) + "]}]}]}]}";
}

// Every input shares role, frame and settable focus, so inputs differ only by name and extra;
// extra is appended inside the object and must begin with a comma.
std::string input(std::string_view name, std::string_view extra = "") {
  return std::string(R"({"name": ")") + std::string(name) +
         R"(", "role": "AXTextArea", "frame": [10, 900, 700, 40], "settable": ["AXFocused"])" +
         std::string(extra) + "}";
}

class ComposerSearchTest : public AxTreeTest {
 protected:
  std::expected<std::string, std::string> locate(const std::string& signature,
                                                 std::string role = "AXTextArea") {
    // The search starts at the window, with only the role and signature of the spec filled in.
    auto found = locate_element(ports, element("win"), UiElementSpec{"", std::move(role), "", signature});
    if (!found) return std::unexpected(found.error());
    // Maps the element found back to a node name, skipping names the tree lacks; any other element
    // reads as "?".
    for (const char* name : {"a", "b", "c"})
      if (tree.node(name) != 0 && *found == element(name)) return std::string(name);
    return std::string("?");
  }
  // The signature learned for the named node.
  std::string learned(std::string_view name) { return structural_locator(tree, element(name)); }
};

TEST(StructuralLocatorParse, PartsAndOlderForm) {
  // A signature needs the struct: prefix and either one part or at least three parts; a single
  // part parses as the older form.
  EXPECT_FALSE(parse_structural_locator("struct:"));
  EXPECT_FALSE(parse_structural_locator("struct:aaaa:bbbb"));  // two parts
  EXPECT_FALSE(parse_structural_locator("other"));
  auto older = parse_structural_locator("struct:" + std::string(64, 'a'));
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->older);
  auto three = parse_structural_locator("struct:p:n:s");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->id, std::nullopt);
  // A fourth part that starts with id= supplies the id, and a fifth part does not change it; an
  // empty id or any other fourth part leaves the id unset.
  EXPECT_EQ(parse_structural_locator("struct:p:n:s:id=abc:x")->id, "abc");
  EXPECT_EQ(parse_structural_locator("struct:p:n:s:id=")->id, std::nullopt);
  EXPECT_EQ(parse_structural_locator("struct:p:n:s:zz")->id, std::nullopt);
  // A 10 KiB first part still parses.
  EXPECT_TRUE(parse_structural_locator("struct:" + std::string(10 * 1024, 'z') + ":1:2"));
}

TEST_F(ComposerSearchTest, PathStepPrefersTheOneEnabledInput) {
  // Both inputs have the same structure; the disabled one is passed over, which leaves one
  // candidate.
  load(chat_window(input("a", R"(, "attrs": {"AXEnabled": false})") + "," + input("b")));
  EXPECT_EQ(locate(learned("b")), "b");
}

TEST_F(ComposerSearchTest, TwoEligibleSamePathStopsTheCascade) {
  load(chat_window(input("a", R"(, "placeholder": "发消息")") + "," + input("b")));
  // The placeholder on a does not break the tie: the ambiguity ends the search with an error
  // instead of a fallback to keywords.
  EXPECT_EQ(locate(learned("a")).error(), "2 edit fields share the learned structure");
}

TEST_F(ComposerSearchTest, NearHashFindsAMovedInput) {
  load(chat_window(input("a")));
  // The learned path had one more level above the group: only the near and self hashes still match.
  const std::string near_self = learned("a").substr(std::string("struct:").size() + 16);
  EXPECT_EQ(locate("struct:" + std::string(16, '0') + near_self), "a");
}

TEST_F(ComposerSearchTest, InvalidAndOlderSignatures) {
  // b is a text field without settable focus, so a is the only eligible input.
  load(chat_window(input("a") + R"(, {"name": "b", "role": "AXTextField", "frame": [10, 950, 100, 20]})"));
  // Two parts fit neither the older form nor the current one.
  EXPECT_EQ(locate("struct:abc:def").error(), "invalid learned composer signature");
  // The older form skips the id, near and self steps; the one eligible input is still found.
  EXPECT_EQ(locate("struct:" + std::string(64, 'f')), "a");
}

TEST_F(ComposerSearchTest, NothingEligible) {
  // The text area lacks a settable AXFocused, so nothing qualifies, whatever the signature.
  load(chat_window(R"({"name": "a", "role": "AXTextArea", "frame": [10, 900, 700, 40]})"));
  EXPECT_EQ(locate("struct:" + std::string(16, '0') + ":1:2").error(),
            "no edit field with the learned structure");
}

TEST_F(ComposerSearchTest, KeywordSearchNeedsOneMatchAndNoSheet) {
  struct Case {
    std::string name;
    std::string inputs;
    std::string window_extra;
    bool found;
  };
  // The keyword search succeeds only with exactly one placeholder match. It fails when the window
  // lists a sheet, and it does not take a secure text field even when that field has an id.
  const Case cases[] = {
      {"one", input("a", R"(, "placeholder": "发消息")") + "," + input("b"), "", true},
      {"two", input("a", R"(, "placeholder": "发消息")") + "," + input("b", R"(, "placeholder": "发消息")"),
       "", false},
      {"sheet", input("a", R"(, "placeholder": "发消息")"), R"(, "attrs": {"AXSheets": {"refs": ["group"]}})",
       false},
      {"password", input("a", R"(, "id": "chat-input", "subrole": "AXSecureTextField")"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimAccessibilityTree fresh{true, &clock};
    ASSERT_TRUE(fresh.load_json(chat_window(c.inputs, c.window_extra)).has_value());
    AxPorts local{fresh, workspace, events, clock};
    // Each case builds its own tree and checks that every handle was released.
    EXPECT_EQ(find_composer_by_keywords(local, fresh.handle(fresh.node("win"))).has_value(), c.found);
    EXPECT_EQ(fresh.live_references(), 0);
  }
}

TEST_F(ComposerSearchTest, RefusalReasons) {
  // a is a secure text field, b is disabled and c has no settable focus, so each fails for a
  // different reason.
  load(chat_window(input("a", R"(, "id": "chat-input", "subrole": "AXSecureTextField")") + "," +
                   input("b", R"(, "attrs": {"AXEnabled": false})") +
                   R"(, {"name": "c", "role": "AXTextArea"})"));
  const AxElement window = element("win");
  EXPECT_EQ(focus_refusal_reason(tree, element("a"), window), "password field");
  EXPECT_EQ(focus_refusal_reason(tree, element("b"), window), "disabled");
  EXPECT_EQ(focus_refusal_reason(tree, element("c"), window), "focus not settable");
  // The password reason is still given when a different element is passed as the window.
  EXPECT_EQ(focus_refusal_reason(tree, element("a"), element("list")), "password field");
}

TEST_F(ComposerSearchTest, FindComposerCachesAndLogsFailures) {
  load(chat_window(input("a", R"(, "placeholder": "发消息")")));
  ComposerCache cache;
  std::vector<std::string> log;
  // A placeholder match finds a on the first call, logs nothing and stores a in the cache for
  // com.chat.
  auto found = find_composer(ports, cache, "com.chat", element("win"), std::nullopt, log);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, element("a"));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(cache.size(), 1u);
  // A disabled cached composer is dropped and the search runs again (and fails: the only input is off).
  tree.set_attribute(tree.node("a"), "AXEnabled", false);
  found = find_composer(ports, cache, "com.chat", element("win"), std::nullopt, log);
  EXPECT_FALSE(found);
  EXPECT_TRUE(cache.empty());
  ASSERT_EQ(log.size(), 1u);
  // The failure line lists each candidate with its role, id, placeholder length (3 for this
  // three-character placeholder), its settable, enabled and shown flags, and its signature.
  EXPECT_THAT(log[0],
              HasSubstr("lookup app=com.chat learned=false failed=\"no unique composer by id/placeholder\" "
                        "inputs=1[AXTextArea id= ph_len=3 settable=true enabled=false shown=true sig="));
}

TEST_F(ComposerSearchTest, EmptyWindowLogsNoInputs) {
  load(chat_window(""));
  ComposerCache cache;
  std::vector<std::string> log;
  // With no inputs, the line ends at inputs=0 with no candidate list.
  EXPECT_FALSE(find_composer(ports, cache, "X", element("win"), std::nullopt, log));
  EXPECT_THAT(log,
              ::testing::ElementsAre(
                  "lookup app=X learned=false failed=\"no unique composer by id/placeholder\" inputs=0"));
}

// A chat window whose tree goes round, as some applications report it: a group lists the window and
// itself among its children, above a deep pane that holds the history; the message box sits beside it.
// Each walk takes every element once, so the message box is one input, found by its keywords and by the
// structure learned for it, and the history is still reached.
TEST_F(ComposerSearchTest, WalksTakeEachElementOnceInATreeThatGoesRound) {
  // Twelve groups wrap the history, and each loop iteration nests the previous string one level
  // deeper.
  constexpr int kPaneDepth = 12;
  std::string pane = R"({"name": "history", "role": "AXScrollArea", "frame": [0, 60, 800, 700]})";
  for (int i = 0; i < kPaneDepth; ++i) pane = R"({"role": "AXGroup", "children": [)" + pane + "]}";
  // Names the outermost group pane by inserting the name just after its opening brace.
  pane.insert(1, R"("name": "pane", )");
  // The loop group lists the window, itself and the pane as children, so following children leads
  // back to elements already seen.
  load(R"({"applications": [{"name": "app", "pid": 7, "attrs": {"AXFocusedWindow": {"ref": "win"}},
    "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 800, 1000], "children": [
      {"name": "loop", "role": "AXGroup", "attrs": {"AXChildren": {"refs": ["win", "loop", "pane"]}},
       "children": [)" +
       pane + R"(]},
      {"name": "group", "role": "AXGroup", "frame": [0, 800, 800, 200], "children": [)" +
       input("a", R"(, "placeholder": "发消息")") + "]}]}]}]}");
  const AxElement window = element("win");

  // The composer appears once, although the loop back to the window makes it reachable more than
  // once.
  EXPECT_THAT(collect_input_candidates(ports, window), ::testing::ElementsAre(element("a")));
  EXPECT_EQ(find_composer_by_keywords(ports, window), element("a"));
  EXPECT_EQ(locate(learned("a")), "a");
  // The history, twelve groups down under the loop, is still chosen as the scroll area with its
  // own frame.
  const ScrollRegion region =
      choose_scroll_region(ports, window, {0, 0, 800, 1000}, element("a"), std::nullopt);
  EXPECT_EQ(region.method, "scroll_area");
  EXPECT_EQ(region.rect, (ScreenRect{0, 60, 800, 700}));
}

}  // namespace
}  // namespace zx::testing
