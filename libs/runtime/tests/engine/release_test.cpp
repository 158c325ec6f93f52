/*
 * Tests the engine's teardown paths: release_all_inputs, input suspension, the immediate voice
 * stop, lifting device blocking at shutdown and battery-entry removal. A shared helper fills an
 * EngineState with every kind of held input. The tests then check that each one is let go through
 * the fake backend in a fixed order and that the engine state is emptied. The fixture records
 * backend calls, and the tests compare them as lists of names with arguments.
 */
#include "engine/release.hpp"

#include <gtest/gtest.h>

#include "engine/input_events.hpp"
#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::EngineFixture;
using engine_test::hold;
using engine_test::shortcut;
using testing::FakeCall;

// An engine holding one of everything.
void hold_everything(EngineState& engine) {
  // The long-pressed hold: ticking to 550 fires the alt hold, so it is still held when the release
  // runs.
  KeyPressState& state =
      insert_key_state(engine.key_states, "btn-long", shortcut({"a"}), Action::none(), hold({"alt"}));
  feed_button_gesture(state, true, 0);
  tick_button_gesture(state, 550);
  // Released at 10 with a double configured, this tap is still waiting out its window.
  // release_all_inputs drops it without firing x, since no press_key_combo appears among the
  // calls.
  KeyPressState& pending =
      insert_key_state(engine.key_states, "btn-tap", shortcut({"x"}), shortcut({"y"}), Action::none());
  feed_button_gesture(pending, true, 0);
  feed_button_gesture(pending, false, 10);
  // Inserted out of id order, so the test shows held keys are released by button id, a-first
  // before b-second, not in insertion order.
  engine.held_keys["b-second"] = HeldKeys{{"shift"}, 60000};
  engine.held_keys["a-first"] = HeldKeys{{"cmd", "c"}, 60000};
  engine.release_on_up = {"a-first"};
  engine.held_mouse_buttons["m2"] = HeldMouseButton{MouseButton::Middle, 60000};
  engine.held_mouse_buttons["m1"] = HeldMouseButton{MouseButton::Right, 60000};
  engine.switcher_held_keys = std::vector<std::string>{"cmd"};
  engine.switcher_modifier_polled = true;
  engine.mouse_move = MouseMoveMode{};
  engine.mouse_move->left_button_held = true;
  engine.overlay = GridOverlay{};
  engine.repeat = RepeatState{"btn", shortcut({"a"}), 1, 2};
  engine.key_autorepeat = KeyAutorepeat{"btn", {"a"}, 3};
  engine.macro_run = MacroRun{"btn", {}, 4};
  engine.voice_key = "btn-voice";
  engine.voice.take_feed = TakeFeed::RemoteAudio;
}

TEST(ReleaseAllInputs, LetsGoOfEverythingInOrder) {
  EngineFixture f;
  hold_everything(f.engine);
  UiNotifications notes;
  release_all_inputs(f.engine, f.backend, notes);

  // The long-pressed hold goes first, then held keys, held mouse buttons and the switcher's
  // modifier, and last the left button held by mouse-move mode. The voice feed, overlay and timers
  // make no backend call.
  EXPECT_EQ(f.backend.calls(), (std::vector<FakeCall>{
                                   {"hold_key_combo", {"alt", "false"}},    // the long-pressed hold
                                   {"hold_key_combo", {"cmd+c", "false"}},  // held keys by button id
                                   {"hold_key_combo", {"shift", "false"}},
                                   {"mouse_button", {"2", "false"}},  // mouse buttons by button id
                                   {"mouse_button", {"3", "false"}},
                                   {"hold_key_combo", {"cmd", "false"}},  // the switcher's modifier
                                   {"mouse_button", {"0", "false"}},      // mouse-move mode's drag
                               }));
  // Hiding the HUD comes before the two voice notes, which set the level to 0 and mark voice
  // inactive.
  EXPECT_EQ(engine_test::notification_json(notes),
            (std::vector<std::string>{R"({"type":"hud_changed","kind":"hidden"})",
                                      R"({"type":"voice_level","level":0})",
                                      R"({"type":"voice_active","active":false})"}));
  EXPECT_TRUE(f.engine.key_states.empty());
  EXPECT_TRUE(f.engine.held_keys.empty());
  EXPECT_TRUE(f.engine.release_on_up.empty());
  EXPECT_TRUE(f.engine.held_mouse_buttons.empty());
  EXPECT_FALSE(f.engine.repeat || f.engine.key_autorepeat || f.engine.macro_run ||
               f.engine.switcher_held_keys || f.engine.mouse_move || f.engine.voice_key);
  EXPECT_FALSE(f.engine.switcher_modifier_polled);
  EXPECT_TRUE(overlay_is_idle(f.engine.overlay));
  EXPECT_EQ(f.engine.voice.take_feed, TakeFeed::None);
  EXPECT_TRUE(f.engine.voice_stopped);
  // Stopping the running take counts as one voice stop and raises the revision from 0 to 1.
  EXPECT_EQ(f.engine.voice_stop_revision, 1u);
}

// With both kinds of backend call failing, all seven release calls are still attempted and the
// state is still cleared, so one refused release does not leave the rest held.
TEST(ReleaseAllInputs, BackendFailuresDoNotStopTheLaterSteps) {
  EngineFixture f;
  hold_everything(f.engine);
  f.backend.fail("hold_key_combo", "denied");
  f.backend.fail("mouse_button", "denied");
  UiNotifications notes;
  release_all_inputs(f.engine, f.backend, notes);
  EXPECT_EQ(f.backend.calls().size(), 7u);
  EXPECT_TRUE(f.engine.held_keys.empty());
  EXPECT_TRUE(overlay_is_idle(f.engine.overlay));
}

// Pausing with an armed take releases the held keys and asks for voice capture to close. Resuming
// makes no backend call, sends no notification and leaves capture unchanged.
TEST(Suspend, PausingReleasesAndClosesARunningTakeResumingDoesNothing) {
  EngineFixture f;
  f.engine.held_keys["btn"] = HeldKeys{{"cmd"}, 1};
  f.engine.voice.take_state = TakeState::Armed;
  EngineReply paused = set_input_suspended(f.engine, true, f.backend);
  EXPECT_EQ(paused.voice_capture, VoiceCapture::Close);
  EXPECT_TRUE(f.engine.suspended);
  EXPECT_TRUE(f.engine.held_keys.empty());

  f.backend.clear_calls();
  EngineReply resumed = set_input_suspended(f.engine, false, f.backend);
  EXPECT_EQ(resumed.voice_capture, VoiceCapture::Unchanged);
  EXPECT_TRUE(resumed.notifications.empty());
  EXPECT_TRUE(f.backend.calls().empty());
  EXPECT_FALSE(f.engine.suspended);
}

// With no take running, the stop does nothing and the revision stays 0. With a remote-audio feed
// it closes capture, raises the revision, clears voice_key and sends the level and inactive notes.
TEST(StopVoiceNow, OnlyARunningTakeClosesTheStream) {
  EngineFixture f;
  EngineReply idle = stop_voice_now(f.engine, f.backend);
  EXPECT_EQ(idle.voice_capture, VoiceCapture::Unchanged);
  EXPECT_EQ(f.engine.voice_stop_revision, 0u);

  f.engine.voice.take_feed = TakeFeed::RemoteAudio;
  f.engine.voice_key = "btn";
  EngineReply stopped = stop_voice_now(f.engine, f.backend);
  EXPECT_EQ(stopped.voice_capture, VoiceCapture::Close);
  EXPECT_EQ(f.engine.voice_stop_revision, 1u);
  EXPECT_FALSE(f.engine.voice_key);
  EXPECT_EQ(engine_test::notification_json(stopped.notifications),
            (std::vector<std::string>{R"({"type":"voice_level","level":0})",
                                      R"({"type":"voice_active","active":false})"}));
}

// Blocked devices are unblocked in ascending order. The decimal vendor arguments show 1046 before
// 6353 even though the devices were listed the other way round. The set is emptied afterwards.
TEST(Shutdown, LiftsEveryBlockingInAscendingOrder) {
  EngineFixture f;
  EXPECT_TRUE(shutdown_engine(f.engine, f.backend).empty());
  EXPECT_TRUE(f.backend.calls().empty()) << "nothing blocked, no call";

  f.engine.blocked_devices = {{0x18D1, 0x9450}, {0x0416, 0x0602}};
  shutdown_engine(f.engine, f.backend);
  EXPECT_EQ(f.backend.calls(), (std::vector<FakeCall>{{"apply_hidutil_mapping", {"1046", "1538", ""}},
                                                      {"apply_hidutil_mapping", {"6353", "37968", ""}}}));
  EXPECT_TRUE(f.engine.blocked_devices.empty());
}

// Removing an absent entry sends nothing. Removing an existing one reports its remote with no
// percentage and clears that remote from low_battery_warned, so a later low reading can warn
// again.
TEST(BatteryEntry, RemovalReportsOnlyAnExistingEntryAndRearmsTheWarning) {
  EngineState engine;
  UiNotifications notes;
  remove_battery_entry(engine, "ble:system", notes);
  EXPECT_TRUE(notes.empty());
  engine.batteries["ble:system"] = BatteryEntry{"r1", 15};
  engine.low_battery_warned = {"r1"};
  remove_battery_entry(engine, "ble:system", notes);
  EXPECT_EQ(notes, (UiNotifications{BatteryNote{"r1", std::nullopt}}));
  EXPECT_TRUE(engine.low_battery_warned.empty());
}

}  // namespace
}  // namespace zx
