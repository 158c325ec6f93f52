/*
 * Tests the attribute readers over the simulated accessibility tree. Each test loads a JSON
 * fixture, fetches elements by name, and checks the readers against bad input. When a value has
 * the wrong type, fails to read, is too long or is not valid UTF-8, the readers give an empty
 * string, nullopt or false. Child lists, frame checks and parent walks are checked to stay
 * bounded. The fixture's TearDown also checks that each test releases every reference it took.
 */
#include "accessibility/ax_attributes.hpp"

#include <gtest/gtest.h>

#include "accessibility/ax_element_state.hpp"
#include "ax_test_tree.hpp"

namespace zx::testing {
namespace {

class AxAttributesTest : public AxTreeTest {};

TEST_F(AxAttributesTest, ReadersGiveEmptyOrUnknownForWhatTheyCannotUse) {
  // The fixture gives AXTitle a number, AXEnabled a string and AXHelp an object, and makes reading
  // AXDescription fail with an error code. None of these may come back as text or as a bool.
  load(R"({"applications": [{"pid": 5, "children": [{"name": "e", "role": "AXButton",
    "attrs": {"AXTitle": 3, "AXEnabled": "yes", "AXModal": true, "AXHelp": {"other": true}},
    "fail": {"AXDescription": -25204}}]}]})");
  const AxNodeId id = tree.node("e");
  // The 511-byte and 600-byte values bracket the string reader's length limit. The shorter one
  // passes whole; the longer one is refused outright rather than cut.
  tree.set_attribute(id, "AXValue", std::string(511, 'v'));
  tree.set_attribute(id, "AXPlaceholderValue", std::string(600, 'p'));
  // The identifier holds bytes that are not valid UTF-8, so the reader must give an empty string
  // instead of passing them on.
  tree.set_attribute(id, "AXIdentifier", std::string("bad\xc0\xafutf8"));
  const AxElement e = element("e");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXRole"), "AXButton");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXValue").size(), 511u);
  EXPECT_EQ(ax_string_attribute(tree, e, "AXPlaceholderValue"), "");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXIdentifier"), "");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXTitle"), "");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXDescription"), "");
  EXPECT_EQ(ax_string_attribute(tree, e, "AXHelp"), "");
  // Only a real boolean is read as one; the string "yes" gives nullopt rather than true.
  EXPECT_EQ(ax_bool_attribute(tree, e, "AXEnabled"), std::nullopt);
  EXPECT_EQ(ax_bool_attribute(tree, e, "AXModal"), true);
  // The fixture never declares AXFocused settable, so the check is false.
  EXPECT_FALSE(ax_attribute_settable(tree, e, "AXFocused"));
  // AXTitle holds a number, not an element reference, so no element comes back.
  EXPECT_FALSE(ax_element_attribute(tree, e, "AXTitle"));
  EXPECT_TRUE(ax_children(tree, e).elements.empty());
}

// Rows repeated 3000 times give 128 elements with truncated set. Exactly 128 children also give
// 128 but leave truncated clear, so the flag means more children existed, not merely that the cap
// was reached.
TEST_F(AxAttributesTest, ChildrenStopAt128) {
  load(R"({"applications": [{"pid": 5, "children": [{"name": "list", "role": "AXList",
    "children": [{"role": "AXRow", "repeat": 3000}]}, {"name": "few", "children": [{"repeat": 128}]}]}]})");
  AxChildren many = ax_children(tree, element("list"));
  EXPECT_EQ(many.elements.size(), 128u);
  EXPECT_TRUE(many.truncated);
  AxChildren exact = ax_children(tree, element("few"));
  EXPECT_EQ(exact.elements.size(), 128u);
  EXPECT_FALSE(exact.truncated);
}

// The window spans 10..110 on both axes. in1 at 9..111 sticks out one point on each side and still
// counts as inside. out2 starts at x=8, two points out, and fails. A hidden element, a zero-width
// frame and an element with only a point for its position are each refused.
TEST_F(AxAttributesTest, FrameContainmentHasOnePointOfSlack) {
  load(
      R"({"applications": [{"pid": 5, "children": [{"name": "win", "role": "AXWindow", "frame": [10, 10, 100, 100],
    "children": [{"name": "in1", "frame": [9, 9, 102, 102]}, {"name": "out2", "frame": [8, 10, 50, 50]},
                 {"name": "hidden", "frame": [20, 20, 5, 5], "attrs": {"AXHidden": true}},
                 {"name": "empty", "frame": [20, 20, 0, 5]}, {"name": "nan", "attrs": {"AXPosition": {"point": [1, 1]}}}]}]}]})");
  const AxElement win = element("win");
  EXPECT_TRUE(frame_contains(tree, element("in1"), win));
  EXPECT_FALSE(frame_contains(tree, element("out2"), win));
  EXPECT_FALSE(frame_contains(tree, element("hidden"), win));
  EXPECT_FALSE(frame_contains(tree, element("empty"), win));
  EXPECT_FALSE(frame_contains(tree, element("nan"), win));
}

// b names itself as its own AXParent, so walking upward from b loops. b still counts as within
// itself. The search for the unrelated window must give up within 64 tree calls instead of
// spinning.
TEST_F(AxAttributesTest, ParentChainsThatLoopAreBounded) {
  load(R"({"applications": [{"pid": 5, "children": [{"name": "win", "role": "AXWindow",
    "children": [{"name": "a", "children": [{"name": "b", "attrs": {"AXParent": {"ref": "b"}}}]}]},
    {"name": "other"}]}]})");
  EXPECT_TRUE(is_within_element(tree, element("a"), element("win")));
  EXPECT_TRUE(is_within_element(tree, element("b"), element("b")));
  const std::size_t before = tree.calls();
  EXPECT_FALSE(is_within_element(tree, element("b"), element("other")));
  EXPECT_LE(tree.calls() - before, 64u);
}

TEST_F(AxAttributesTest, ModalWindowsAndEnhancedInterface) {
  load(R"({"applications": [{"pid": 5, "name": "app", "settable": ["AXEnhancedUserInterface"], "children": [
    {"name": "plain", "role": "AXWindow", "attrs": {"AXSheets": {"refs": []}}},
    {"name": "modal", "role": "AXWindow", "attrs": {"AXModal": true}},
    {"name": "dialog", "role": "AXWindow", "subrole": "AXDialog"},
    {"name": "sheet", "role": "AXWindow", "attrs": {"AXSheets": {"refs": ["plain"]}}}]}]})");
  // An empty AXSheets list does not make a window modal. AXModal true, the AXDialog subrole or a
  // non-empty sheet list each does.
  EXPECT_FALSE(is_modal_window(tree, element("plain")));
  EXPECT_TRUE(is_modal_window(tree, element("modal")));
  EXPECT_TRUE(is_modal_window(tree, element("dialog")));
  EXPECT_TRUE(is_modal_window(tree, element("sheet")));

  // The first call sets the attribute; the second finds it already on. Only one action is
  // recorded, because the fixture lists the attribute as settable and the second call makes no
  // write.
  enable_enhanced_ui(tree, element("app"));
  enable_enhanced_ui(tree, element("app"));  // already on: not set again
  ASSERT_EQ(tree.actions().size(), 1u);
  EXPECT_EQ(tree.actions()[0].what, "AXEnhancedUserInterface=true");
}

}  // namespace
}  // namespace zx::testing
