/*
 * Tests the scripted accessibility tree built from a JSON fixture: it covers reaching elements
 * through attributes, scripted errors, and recorded actions and attribute sets. It also covers
 * hanging elements that charge their application's messaging time-out to a fake clock, and hit
 * testing. The fixture gives one application, pid 7, whose window holds a button and three
 * repeated texts. Each fixture test ends by checking that no element references remain, so every
 * handle a test holds must be gone by then.
 */
#include "accessibility/sim_accessibility_tree.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace zx::testing {
namespace {

// "repeat": 3 expands into three static-text children, which with the button make the window's
// four children. "fail" scripts the AXHelp error the test reads back, and "at_position" names the
// node a hit test returns.
constexpr std::string_view kFixture = R"({
  "applications": [{"pid": 7, "name": "app", "attrs": {"AXFocusedWindow": {"ref": "win"}},
    "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 100, 50],
      "children": [{"name": "ok", "role": "AXButton", "title": "OK", "actions": ["AXPress"],
                    "settable": ["AXFocused"], "fail": {"AXHelp": -25204}},
                   {"role": "AXStaticText", "repeat": 3}]}]}],
  "at_position": "ok"})";

class SimAccessibilityTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tree.load_json(kFixture).has_value()); }
  void TearDown() override { EXPECT_EQ(tree.live_references(), 0); }

  FakeClock clock;
  // The tree gets the fake clock so that a hang shows up as time passed on it rather than as real
  // waiting.
  SimAccessibilityTree tree{true, &clock};
};

TEST_F(SimAccessibilityTreeTest, FixtureBuildsTheTreeWithParentsChildrenAndReferences) {
  const AxElement app = tree.create_application(7);
  ASSERT_TRUE(app);
  auto window = tree.copy_attribute_value(app, "AXFocusedWindow");
  ASSERT_TRUE(window.has_value());
  const AxElement& win = std::get<AxElement>(*window);
  EXPECT_EQ(win, tree.handle(tree.node("win")));
  auto children = tree.copy_attribute_value(win, "AXChildren");
  ASSERT_TRUE(children.has_value());
  const auto& list = std::get<std::vector<AxElement>>(*children);
  // Four children: the button plus the three repeated texts.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::get<AxElement>(*tree.copy_attribute_value(list[0], "AXParent")), win);
  EXPECT_EQ(std::get<AxPoint>(*tree.copy_attribute_value(win, "AXPosition")), (AxPoint{0, 0}));
  // While the application, window, children list and parents are held, more than five references
  // are live; all must be released before TearDown counts them.
  EXPECT_GT(tree.live_references(), 5);
  // No application with pid 8 is in the fixture, so the handle is empty.
  EXPECT_FALSE(tree.create_application(8));
}

TEST_F(SimAccessibilityTreeTest, ScriptedFailuresActionsAndTimeouts) {
  const AxElement ok = tree.handle(tree.node("ok"));
  EXPECT_EQ(tree.copy_attribute_value(ok, "AXHelp").error(), AxError::CannotComplete);
  // AXValue was never scripted on the button, so reading it gives NoValue rather than a scripted
  // failure.
  EXPECT_EQ(tree.copy_attribute_value(ok, "AXValue").error(), AxError::NoValue);
  EXPECT_EQ(tree.perform_action(ok, "AXPress"), AxError::Success);
  EXPECT_EQ(tree.perform_action(ok, "AXCancel"), AxError::ActionUnsupported);
  EXPECT_EQ(tree.set_attribute_bool(ok, "AXFocused", true), AxError::Success);
  EXPECT_EQ(tree.attribute(tree.node("ok"), "AXFocused"), SimAxValue(true));
  // Three records: the press, the unsupported cancel and the bool set. Failed actions are recorded
  // as well.
  ASSERT_EQ(tree.actions().size(), 3u);
  EXPECT_EQ(tree.actions()[0], (SimAxAction{tree.node("ok"), "AXPress", AxError::Success}));

  // A hanging element costs the messaging time-out of its application.
  const AxElement app = tree.create_application(7);
  EXPECT_EQ(tree.set_messaging_timeout(app, 0.25f), AxError::Success);
  tree.set_hang(tree.node("ok"), true);
  const std::uint64_t before = clock.now_ms();
  EXPECT_EQ(tree.copy_attribute_value(ok, "AXTitle").error(), AxError::CannotComplete);
  // 0.25 s becomes 250 ms on the fake clock: the hanging read advances time by the application's
  // messaging time-out, then fails.
  EXPECT_EQ(clock.now_ms() - before, 250u);
  ASSERT_EQ(tree.timeouts().size(), 1u);
  EXPECT_EQ(tree.timeouts()[0].seconds, 0.25f);
}

TEST_F(SimAccessibilityTreeTest, HitTestingThroughSystemWideAndApplication) {
  const AxElement system_wide = tree.create_system_wide();
  auto hit = tree.copy_element_at_position(system_wide, 3.0f, 4.0f);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(tree.pid(*hit).value(), 7);
  // The system-wide element resolves to the at_position node in pid 7 and remembers the point it
  // was asked about.
  EXPECT_EQ(tree.last_position_asked(), (AxPoint{3.0, 4.0}));
  tree.add_application(9);
  // Application 9 was added with no at_position node, so its hit test gives NoValue.
  EXPECT_EQ(tree.copy_element_at_position(tree.create_application(9), 1, 1).error(), AxError::NoValue);
  tree.set_system_wide_available(false);
  EXPECT_FALSE(tree.create_system_wide());
}

TEST(SimAccessibilityTreeFixture, BadFixturesAreNamed) {
  SimAccessibilityTree tree;
  EXPECT_FALSE(tree.load_json("{").has_value());
  // The error text names the unresolved reference.
  EXPECT_EQ(
      tree.load_json(R"({"applications": [{"pid": 1, "attrs": {"AXParent": {"ref": "nobody"}}}]})").error(),
      "no node named nobody");
}

}  // namespace
}  // namespace zx::testing
