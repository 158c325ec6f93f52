/*
 * Tests resolving a saved control spec (role, label and signature) to exactly one element of the
 * window. It also tests the refusal message for each failure: identical matches, several
 * same-named matches, no match, or a walk that did not finish. kOlderSend lacks the "#n" sibling
 * index that structural_signature appends. big_window builds windows of an exact element count, so
 * the walk's element limit can be hit at a precise size, and a per-call clock cost can trip its
 * time limit.
 */
#include "accessibility/control_resolution.hpp"

#include <gtest/gtest.h>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/control_signature.hpp"
#include "ax_test_tree.hpp"

namespace zx::testing {
namespace {

// The older form of a button "发送" in a group of a window.
const std::string kOlderSend = signature_digest("AXButton|||发送", {"AXGroup|", "AXWindow|"});

class ControlResolutionTest : public AxTreeTest {
 protected:
  // A window of `total` elements: itself, nine groups and static texts, with a "发送" button first in
  // the first group; no element has more than 128 children.
  AxNodeId big_window(int total) {
    const AxNodeId app = tree.add_application(5);
    const AxNodeId window = tree.add_child(app, "AXWindow", "win");
    int left = total - 1;
    for (int g = 0; g < 9; ++g) {
      const AxNodeId group = tree.add_child(window, "AXGroup");
      --left;
      if (g == 0) {
        tree.set_attribute(tree.add_child(group, "AXButton", "send"), "AXTitle", std::string("发送"));
        --left;
      }
      // Group 8 takes whatever is left, and every other group takes at most 98 texts, so no group
      // passes 128 children. For total 900: the window leaves 899. Group 0 and its button take it
      // to 897, and its 98 texts to 799. Groups 1 to 7 use 99 each, leaving 106. Group 8 takes 1,
      // leaving 105 texts.
      const int texts = g == 8 ? left : std::min(left, 98);
      for (int t = 0; t < texts; ++t) tree.add_child(group, "AXStaticText");
      left -= texts;
    }
    return window;
  }

  std::expected<AxElement, std::string> resolve(const UiElementSpec& spec) {
    return resolve_ui_element_spec(tree, clock, element("win"), spec);
  }
};

constexpr std::string_view kTwoGroups = R"({"applications": [{"pid": 5, "children": [{"name": "win",
  "role": "AXWindow", "children": [
    {"role": "AXGroup", "children": [{"name": "a", "role": "AXButton", "title": "发送"},
                                     {"name": "b", "role": "AXButton", "title": "发送"}]},
    {"role": "AXGroup", "children": [{"name": "c", "role": "AXButton", "title": "发送"}]}]}]}]})";

TEST_F(ControlResolutionTest, ExactSignatureFindsTheOneElement) {
  load(kTwoGroups);
  // b's signature carries its index among the equal siblings, so b is picked although a and b
  // share role and title.
  const std::string sig = structural_signature(tree, element("b"), "AXButton", "发送");
  auto found = resolve({"", "AXButton", "发送", sig});
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, element("b"));
}

TEST_F(ControlResolutionTest, TheFiveRefusals) {
  load(kTwoGroups);
  // "a" and "c" both sit first among equal siblings of an AXGroup: the same exact signature.
  const std::string twin = structural_signature(tree, element("a"), "AXButton", "发送");
  // "a" in the first group and "c" in the second give the same signature, so it matches two
  // elements and the resolver refuses.
  EXPECT_EQ(resolve({"", "AXButton", "发送", twin}).error(),
            "当前窗口存在多个完全相同的控件「发送」，为避免误点已中止，请重新拾取");
  // An older-form signature matches every same-named button, and there are three.
  EXPECT_EQ(resolve({"", "AXButton", "发送", kOlderSend}).error(),
            "当前窗口存在多个同名控件「发送」，为避免误点已中止，请重新拾取以记录精确位置");
  // With no signature and three same-named buttons, the label alone is ambiguous.
  EXPECT_EQ(resolve({"", "AXButton", "发送", ""}).error(),
            "当前窗口存在多个同名控件或未完整遍历「发送」，为避免误点已中止，请重新拾取");
  EXPECT_EQ(resolve({"", "AXButton", "取消", ""}).error(), "当前窗口中未找到控件「取消」");
  // The role must agree even when the signature belongs to a real element, so an AXLink spec finds
  // nothing.
  EXPECT_EQ(resolve({"", "AXLink", "发送", twin}).error(), "当前窗口中未找到控件「发送」");
}

TEST_F(ControlResolutionTest, LabelMatchingOnlyWithoutSignature) {
  load(R"({"applications": [{"pid": 5, "children": [{"name": "win", "role": "AXWindow", "children": [
    {"name": "send", "role": "AXButton", "title": "发送"}, {"role": "AXButton", "title": "取消"}]}]}]})");
  // With no role and no signature, the label alone selects the one "发送" button.
  auto found = resolve({"", "", "发送", ""});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, element("send"));
  // Once a signature is given, a signature that matches nothing is not rescued by the label, even
  // though the label is unique.
  EXPECT_EQ(resolve({"", "AXButton", "发送", std::string(64, 'a')}).error(), "当前窗口中未找到控件「发送」");
}

TEST_F(ControlResolutionTest, OlderSignatureNeedsACompleteWalk) {
  // At 900 elements the walk finishes, so the one older-form match is known to be unique.
  big_window(900);
  auto found = resolve({"", "AXButton", "发送", kOlderSend});
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, element("send"));
}

TEST_F(ControlResolutionTest, OlderSignatureInAWindowOf901Elements) {
  // One more element leaves the walk unfinished, so uniqueness of an older-form match cannot be
  // confirmed.
  big_window(901);
  EXPECT_EQ(resolve({"", "AXButton", "发送", kOlderSend}).error(),
            "当前窗口控件数量较多且未完整遍历，无法确认旧版控件「发送」是否唯一，请重新拾取以记录精确位置");
}

TEST_F(ControlResolutionTest, WalkStopsAt600Milliseconds) {
  big_window(200);
  // Each tree call now costs 1 ms on the fake clock. The 200-element window is small enough by
  // count, but the walk must stop by time, and the clock advance is held under 700 ms.
  tree.set_call_cost_ms(1);
  const std::uint64_t before = clock.now_ms();
  EXPECT_EQ(resolve({"", "AXButton", "发送", kOlderSend}).error(),
            "当前窗口控件数量较多且未完整遍历，无法确认旧版控件「发送」是否唯一，请重新拾取以记录精确位置");
  EXPECT_LT(clock.now_ms() - before, 600u + 100u);
}

TEST_F(ControlResolutionTest, DeepAndWideTreesMakeTheWalkIncomplete) {
  const AxNodeId app = tree.add_application(5);
  const AxNodeId window = tree.add_child(app, "AXWindow", "win");
  tree.set_attribute(tree.add_child(window, "AXButton"), "AXTitle", std::string("发送"));
  AxNodeId node = window;
  // Sixty nested groups make the tree too deep to finish. The lone "发送" button is still refused
  // with the incomplete-walk message.
  for (int i = 0; i < 60; ++i) node = tree.add_child(node, "AXGroup");
  EXPECT_EQ(resolve({"", "AXButton", "发送", ""}).error(),
            "当前窗口存在多个同名控件或未完整遍历「发送」，为避免误点已中止，请重新拾取");
}

}  // namespace
}  // namespace zx::testing
