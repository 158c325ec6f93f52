/*
 * Tests the recording event poster. Posts are kept with the fake clock's time in a record that
 * holds only the newest entries, and posting a mouse event moves the simulated pointer. Scripted
 * creation failures, displays and hotkey answers come back exactly as set.
 */
#include "events/sim_event_poster.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace zx {
namespace {

TEST(SimEventPoster, RecordsPostsWithTheirTimeAndMovesThePointer) {
  testing::FakeClock clock(500);
  // A record size of 2 keeps only the two newest posts.
  SimEventPoster events(clock, 2);
  auto key = events.create_keyboard_event(8, true);
  ASSERT_TRUE(key.has_value());
  key->set_flags(0x100008);
  key->set_unicode_string(u"c");
  events.post(*key);
  clock.advance(7);
  auto move = events.create_mouse_event(kEventMouseMoved, {3, 4}, kMouseButtonLeft);
  events.post(*move);
  EXPECT_EQ(events.pointer(), (ScreenPoint{3, 4}));
  EXPECT_EQ(events.null_event_location(), (ScreenPoint{3, 4}));
  auto list = events.posted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].event, *key);
  // 500 is the clock's starting time, and 507 is that time after advancing 7 ms.
  EXPECT_EQ(list[0].at_ms, 500u);
  EXPECT_EQ(list[1].at_ms, 507u);

  // The record keeps the newest posts only.
  events.post(*key);
  list = events.posted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].event.type, kEventMouseMoved);
}

TEST(SimEventPoster, ScriptedFailuresAndAnswers) {
  testing::FakeClock clock;
  SimEventPoster events(clock);
  // Keyboard creation fails once after one success, then works again.
  events.fail_creation_after(EventClass::Keyboard, 1);
  EXPECT_TRUE(events.create_keyboard_event(0, true).has_value());
  EXPECT_FALSE(events.create_keyboard_event(0, false).has_value());
  EXPECT_TRUE(events.create_keyboard_event(0, false).has_value());  // only that one failed

  events.set_creation_fails(EventClass::Scroll, true);
  EXPECT_FALSE(events.create_scroll_wheel_event(4).has_value());
  events.set_system_defined_class_missing(true);
  EXPECT_FALSE(events.system_defined_events_available());
  EXPECT_FALSE(events.create_system_defined_event({}).has_value());

  std::vector<DisplayBounds> many(20, DisplayBounds{0, 0, 10, 10});
  events.set_displays(many);
  // Asking for at most 16 displays caps the 20 scripted ones.
  EXPECT_EQ(events.active_displays(16)->size(), 16u);
  events.set_displays_error(1001);
  EXPECT_EQ(events.active_displays(16).error(), 1001);

  // A hotkey that was never scripted reads as disabled.
  EXPECT_FALSE(events.symbolic_hotkey_enabled(184));
  events.set_hotkey(184, {.enabled = true, .value = std::nullopt});
  EXPECT_TRUE(events.symbolic_hotkey_enabled(184));
  EXPECT_EQ(events.symbolic_hotkey_value(184), std::nullopt);
}

}  // namespace
}  // namespace zx
