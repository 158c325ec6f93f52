/*
 * Drives the backend's mouse output through the fixture and checks the events it posts. These
 * cover left-button click states that climb within a series, button numbers for the right and
 * other buttons, relative moves clamped onto the nearest display while the raw deltas are kept,
 * and drags while the left button is held. Each kind of event that cannot be created has its own
 * error text. Each case clears the posted list and clicks.last first, so one series cannot run
 * into the next.
 */
#include "backend/mouse_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

using MouseOutputTest = MacBackendTest;

// The click states of the posted left-button events.
std::vector<std::int64_t> click_states(const std::vector<PostedEvent>& list) {
  std::vector<std::int64_t> out;
  // Gives one entry per posted event, down and up alike, so each press and release pair adds two
  // equal states.
  for (const PostedEvent& p : list) out.push_back(p.event.integer_field(kFieldMouseClickState));
  return out;
}

TEST_F(MouseOutputTest, ClickSeries) {
  struct Case {
    std::string name;
    std::uint64_t gap_ms;  // from a release to the next press
    double step_x;         // pointer move between pairs
    std::vector<std::int64_t> states;
  };
  // Each pair is a press and a release 50 ms apart. gap_ms then passes before the next press, and
  // the pointer moves step_x further for each pair. At 300 ms on one spot the states climb 1, 2, 3
  // and then stay at 3. A step of 8 points still counts but 9 does not, and 450 ms still counts
  // but 460 does not.
  const std::vector<Case> cases = {
      {"quick at one spot climbs to three", 300, 0, {1, 1, 2, 2, 3, 3, 3, 3}},
      {"8 points away still counts", 300, 8, {1, 1, 2, 2}},
      {"9 points away starts over", 300, 9, {1, 1, 1, 1}},
      {"450 ms still counts", 450, 0, {1, 1, 2, 2}},
      {"460 ms starts over", 460, 0, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // clicks.last holds the previous left click, so resetting it makes each case start a new
    // series.
    clicks.last.reset();
    events->clear_posted();
    events->set_pointer({100, 100});
    for (std::size_t pair = 0; pair < c.states.size() / 2; ++pair) {
      if (pair > 0) {
        clock.advance(c.gap_ms);
        events->set_pointer({100 + c.step_x * static_cast<double>(pair), 100});
      }
      // Alternating Left and Double shows that both buttons take the press and release path and
      // count into one series.
      const MouseButton button = pair % 2 == 0 ? MouseButton::Left : MouseButton::Double;  // same path
      ASSERT_TRUE(backend->mouse_button(button, true).has_value());
      clock.advance(50);
      ASSERT_TRUE(backend->mouse_button(button, false).has_value());
    }
    EXPECT_EQ(click_states(events->posted()), c.states);
    EXPECT_EQ(events->posted()[0].event.type, kEventLeftMouseDown);
    EXPECT_EQ(events->posted()[1].event.type, kEventLeftMouseUp);
  }
}

// A release with no earlier press still posts one up event with click state 1, and it leaves no
// remembered click behind.
TEST_F(MouseOutputTest, ReleaseWithoutPressCountsOne) {
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, false).has_value());
  EXPECT_EQ(click_states(events->posted()), (std::vector<std::int64_t>{1}));
  EXPECT_FALSE(clicks.last.has_value());
}

TEST_F(MouseOutputTest, RightAndOtherButtons) {
  events->set_pointer({5, 6});
  struct Case {
    int button;
    std::uint32_t down_type;
    std::uint32_t up_type;
    std::uint32_t number;
  };
  // Numbers 3, 7 and 255 all map to the other-button events with the center button number, so
  // larger values are neither refused nor numbered separately. Each button posts exactly one down
  // and one up at the current pointer.
  for (const Case& c :
       std::vector<Case>{{2, kEventRightMouseDown, kEventRightMouseUp, kMouseButtonRight},
                         {3, kEventOtherMouseDown, kEventOtherMouseUp, kMouseButtonCenter},
                         {7, kEventOtherMouseDown, kEventOtherMouseUp, kMouseButtonCenter},
                         {255, kEventOtherMouseDown, kEventOtherMouseUp, kMouseButtonCenter}}) {
    events->clear_posted();
    ASSERT_TRUE(backend->mouse_button(static_cast<MouseButton>(c.button), true).has_value());
    ASSERT_TRUE(backend->mouse_button(static_cast<MouseButton>(c.button), false).has_value());
    const auto list = events->posted();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].event.type, c.down_type) << c.button;
    EXPECT_EQ(list[1].event.type, c.up_type) << c.button;
    EXPECT_EQ(list[0].event.mouse_button, c.number) << c.button;
    EXPECT_EQ(list[0].event.location, (ScreenPoint{5, 6}));
  }
  EXPECT_FALSE(clicks.last.has_value());  // click counting is for the left button only
}

// The earlier single click has state 1. double_click then posts its own states 1, 1, 2, 2 rather
// than continuing that click, and the press after it starts again at 1.
TEST_F(MouseOutputTest, DoubleClickThenANewSeries) {
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, true).has_value());
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, false).has_value());
  events->clear_posted();
  ASSERT_TRUE(backend->double_click().has_value());
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, true).has_value());
  const auto list = events->posted();
  EXPECT_EQ(click_states(list), (std::vector<std::int64_t>{1, 1, 2, 2, 1}));
  EXPECT_EQ(list[0].event.type, kEventLeftMouseDown);
  EXPECT_EQ(list[3].event.type, kEventLeftMouseUp);
}

// With mouse event creation failing, each call returns its own fixed message and nothing is
// posted.
TEST_F(MouseOutputTest, CreationFailuresHaveTheirOwnMessages) {
  events->set_creation_fails(EventClass::Mouse, true);
  EXPECT_EQ(backend->mouse_button(MouseButton::Right, true).error(), "无法发送鼠标事件");
  EXPECT_EQ(backend->double_click().error(), "无法发送鼠标双击事件");
  EXPECT_EQ(backend->move_mouse_by(1, 0).error(), "无法发送鼠标移动事件");
  EXPECT_TRUE(events->posted().empty());
}

TEST_F(MouseOutputTest, MovesStayOnADisplayAndKeepTheRequestedDeltas) {
  // The displays sit side by side: 1440 by 900 at the origin and 1920 by 1080 to its right, so x
  // from 1440 to 3359 belongs to the second one.
  events->set_displays({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}});
  struct Case {
    std::string name;
    ScreenPoint from;
    std::int32_t dx, dy;
    ScreenPoint to;
  };
  // Targets are clamped to the last pixel of the nearest display. A y of 890 + 50 = 940 becomes
  // 899, an x of 3300 + 500 = 3800 becomes 3359, and y = 1170 below the second display becomes
  // 1079. The delta fields still carry the requested dx and dy even when clamping shortens the
  // move, and the 32-bit limits clamp to (0, 899).
  const std::vector<Case> cases = {
      {"inside", {100, 100}, 10, -5, {110, 95}},
      {"onto the second display", {1430, 10}, 20, 0, {1450, 10}},
      {"past the bottom of the first", {10, 890}, 0, 50, {10, 899}},
      {"past the right edge of all", {3300, 10}, 500, 0, {3359, 10}},
      {"below the second's bottom, nearest is the second", {1500, 1070}, 0, 100, {1500, 1079}},
      {"32-bit limits stay finite",
       {0, 0},
       std::numeric_limits<std::int32_t>::min(),
       std::numeric_limits<std::int32_t>::max(),
       {0, 899}},
  };
  for (const Case& c : cases) {
    events->set_pointer(c.from);
    events->clear_posted();
    ASSERT_TRUE(backend->move_mouse_by(c.dx, c.dy).has_value()) << c.name;
    const auto list = events->posted();
    ASSERT_EQ(list.size(), 1u) << c.name;
    EXPECT_EQ(list[0].event.type, kEventMouseMoved) << c.name;
    EXPECT_EQ(list[0].event.location, c.to) << c.name;
    EXPECT_EQ(list[0].event.integer_field(kFieldMouseDeltaX), c.dx) << c.name;
    EXPECT_EQ(list[0].event.integer_field(kFieldMouseDeltaY), c.dy) << c.name;
  }
}

// The pointer itself ends at the clamped point (1439, 0), while the delta field keeps the full
// 2000.
TEST_F(MouseOutputTest, MoveOffTheMainDisplayEdge) {
  events->set_displays({{0, 0, 1440, 900}});
  events->set_pointer({0, 0});
  ASSERT_TRUE(backend->move_mouse_by(2000, 0).has_value());
  EXPECT_EQ(events->posted()[0].event.location, (ScreenPoint{1439, 0}));
  EXPECT_EQ(events->posted()[0].event.integer_field(kFieldMouseDeltaX), 2000);
  EXPECT_EQ(events->pointer(), (ScreenPoint{1439, 0}));
}

// Displays with zero width are skipped. When no display is usable, when the list fails to load, or
// when the list is empty, the unclamped target is posted, so negative x passes through: 10 - 50 =
// -40, then -45, then -50.
TEST_F(MouseOutputTest, WithoutUsableDisplaysTheTargetStands) {
  events->set_pointer({10, 10});
  events->set_displays({{0, 0, 0, 900}});  // no width: skipped
  ASSERT_TRUE(backend->move_mouse_by(-50, 0).has_value());
  EXPECT_EQ(events->posted().back().event.location, (ScreenPoint{-40, 10}));
  events->set_displays_error(1001);
  ASSERT_TRUE(backend->move_mouse_by(-5, 0).has_value());
  EXPECT_EQ(events->posted().back().event.location, (ScreenPoint{-45, 10}));
  events->set_displays({});
  ASSERT_TRUE(backend->move_mouse_by(-5, 0).has_value());
  EXPECT_EQ(events->posted().back().event.location, (ScreenPoint{-50, 10}));
}

TEST_F(MouseOutputTest, ZeroMovePostsNothingAndHeldLeftButtonDrags) {
  // A move of zero in both axes posts no event at all.
  ASSERT_TRUE(backend->move_mouse_by(0, 0).has_value());
  EXPECT_TRUE(events->posted().empty());
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, true).has_value());
  // While the left button is down a move posts a left-drag event, and after the release it is a
  // plain move again.
  ASSERT_TRUE(backend->move_mouse_by(3, 4).has_value());
  EXPECT_EQ(events->posted().back().event.type, kEventLeftMouseDragged);
  ASSERT_TRUE(backend->mouse_button(MouseButton::Left, false).has_value());
  ASSERT_TRUE(backend->move_mouse_by(3, 4).has_value());
  EXPECT_EQ(events->posted().back().event.type, kEventMouseMoved);
}

// When the pointer cannot be read, current_mouse_location reports the origin and button events are
// posted there.
TEST_F(MouseOutputTest, UnreadablePointerIsTheOrigin) {
  events->set_pointer({300, 300});
  events->set_null_event_fails(true);
  EXPECT_EQ(current_mouse_location(*events), (ScreenPoint{0, 0}));
  ASSERT_TRUE(backend->mouse_button(MouseButton::Right, true).has_value());
  EXPECT_EQ(events->posted().back().event.location, (ScreenPoint{0, 0}));
}

}  // namespace
}  // namespace zx::testing
