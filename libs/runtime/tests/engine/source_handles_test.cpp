/*
 * Tests SourceHandles, which sends voice-capture decisions to the helper, BLE host and BLE voice
 * clients. It also tests the sink that delivers source events and the gesture and press-output
 * paths run through a full engine fixture. Each decision carries a revision number. The handles
 * compare it with the last applied revision to drop older decisions and to skip repeated opens.
 * The later tests check backend calls and engine fields instead of raw gesture outputs.
 */
#include "engine/source_handles.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::EngineFixture;
using engine_test::LockCheckingPublisher;
using engine_test::RecordingSwitch;
using testing::FakeCall;

TEST(SourceHandles, NewerDecisionsWinAndOpensAreNotRepeated) {
  std::vector<std::string> log;
  SourceHandles sources;
  sources.set_helper_client(std::make_shared<RecordingSwitch>("helper", log));
  sources.set_ble_voice_client(std::make_shared<RecordingSwitch>("voice", log));

  // Walkthrough: the Open at revision 1 goes to helper, then voice. A second Open at 1 is skipped
  // and revision 0 is dropped as older. Unchanged at 2 sends nothing and leaves the applied
  // revision at 1. A Close at the same revision 1 is still sent.
  sources.broadcast_voice_capture(1, VoiceCapture::Open);
  sources.broadcast_voice_capture(1, VoiceCapture::Open);       // same revision: not again
  sources.broadcast_voice_capture(0, VoiceCapture::Close);      // older: ignored
  sources.broadcast_voice_capture(2, VoiceCapture::Unchanged);  // nothing to do
  sources.broadcast_voice_capture(1, VoiceCapture::Close);      // same revision: a close still goes out
  EXPECT_EQ(log, (std::vector<std::string>{"helper on", "voice on", "helper off", "voice off"}));
  EXPECT_EQ(sources.last_applied_revision(), 1u);

  log.clear();
  sources.set_ble_host(std::make_shared<RecordingSwitch>("host", log));
  // When the notes report voice still active and no stop flag is set, nothing is sent. A
  // VoiceActive false note at revision 5 then closes helper, host and voice, in that order.
  sources.stop_source_voice_capture({VoiceActive{true}}, false, 5);
  EXPECT_TRUE(log.empty()) << "no stop flag and no ended take";
  sources.stop_source_voice_capture({VoiceActive{false}}, false, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"helper off", "host off", "voice off"}));
  log.clear();
  // The stop flag at revision 4 is older than the 5 already applied, so it is dropped.
  sources.stop_source_voice_capture({}, true, 4);
  EXPECT_TRUE(log.empty()) << "an older stop never undoes a newer decision";
}

// deliver_source_event must call the publisher exactly once with the status note, and it must not
// still hold the shared engine lock when it returns.
TEST(SourceHandles, TheSinkPublishesAfterReleasingTheLock) {
  test::ScratchDir dir;
  SharedEngine engine(load_engine_state(dir.path()));
  LockCheckingPublisher publisher(engine);
  SourceHandles sources;
  testing::FakeBackend backend;
  const SourceStatus ready{"hid:a", SourceTransport::OsHid, Readiness::ready(), Readiness::not_applicable(),
                           false};
  deliver_source_event(engine, publisher, sources, "hid:a", SourceEvent{StatusEvent{ready}}, 0, backend);
  EXPECT_EQ(publisher.calls, 1);
  EXPECT_EQ(publisher.published, (UiNotifications{StatusChanged{ready}}));
  EXPECT_FALSE(engine.held_by_this_thread());
}

// Through the engine, the single fires as a press_key_combo of a at 380, 280 ms after the release
// at 100. A second press at 379 fires b at once, and neither its release nor a late tick adds a
// call. With the engine suspended, the due single does not run at 380.
TEST(GestureTimeline, SingleAndDoubleThroughTheEngine) {
  // Single ["a"], double ["b"]: the single fires when the window closes, 280 ms after the release.
  EngineFixture f;
  const std::string id = "btn";
  UiNotifications notes;
  // Clears key states and recorded calls, so each scenario starts from a fresh button.
  const auto start = [&] {
    f.engine.key_states.clear();
    f.backend.clear_calls();
    insert_key_state(f.engine.key_states, id, engine_test::shortcut({"a"}), engine_test::shortcut({"b"}),
                     Action::none());
  };
  start();
  feed_and_run_gesture(f.engine, id, true, 0, f.backend, notes);
  feed_and_run_gesture(f.engine, id, false, 100, f.backend, notes);
  tick_key_states(f.engine, 379, f.backend, notes);
  EXPECT_TRUE(f.backend.calls().empty());
  tick_key_states(f.engine, 380, f.backend, notes);
  EXPECT_EQ(f.backend.calls(), (std::vector<FakeCall>{{"press_key_combo", {"a"}}}));

  start();
  feed_and_run_gesture(f.engine, id, true, 0, f.backend, notes);
  feed_and_run_gesture(f.engine, id, false, 100, f.backend, notes);
  feed_and_run_gesture(f.engine, id, true, 379, f.backend, notes);
  EXPECT_EQ(f.backend.calls(), (std::vector<FakeCall>{{"press_key_combo", {"b"}}}));
  feed_and_run_gesture(f.engine, id, false, 450, f.backend, notes);
  tick_key_states(f.engine, 2000, f.backend, notes);
  EXPECT_EQ(f.backend.calls().size(), 1u);

  // Nothing runs while learning or paused.
  start();
  feed_and_run_gesture(f.engine, id, true, 0, f.backend, notes);
  feed_and_run_gesture(f.engine, id, false, 100, f.backend, notes);
  f.engine.suspended = true;
  tick_key_states(f.engine, 380, f.backend, notes);
  EXPECT_TRUE(f.backend.calls().empty());
}

// start_repeat with a Grid action, which cannot repeat, neither starts a repeat nor performs the
// action. For a shortcut started at 360, the first repeat is due 80 ms later at 440 and the run is
// capped at 60360, 60 s after the start. A stop_repeat from another button id leaves the repeat
// running.
TEST(GestureOutputs, RepeatStartsOnlyForRepeatableActionsAndStopsForItsOwnButton) {
  EngineFixture f;
  UiNotifications notes;
  run_press_output(f.engine, "btn", PressOutput::start_repeat(Action::of_kind(ActionKind::Grid)), 0,
                   f.backend, notes);
  EXPECT_FALSE(f.engine.repeat);
  EXPECT_TRUE(f.actions->performed.empty());
  run_press_output(f.engine, "btn", PressOutput::start_repeat(engine_test::shortcut({"up"})), 360, f.backend,
                   notes);
  ASSERT_TRUE(f.engine.repeat);
  EXPECT_EQ(f.engine.repeat->next_at_ms, 440u);
  EXPECT_EQ(f.engine.repeat->stop_at_ms, 60360u);
  run_press_output(f.engine, "other", PressOutput::stop_repeat(), 400, f.backend, notes);
  EXPECT_TRUE(f.engine.repeat);
  run_press_output(f.engine, "btn", PressOutput::stop_repeat(), 400, f.backend, notes);
  EXPECT_FALSE(f.engine.repeat);

  // Releasing a hold releases the keys recorded for the button in held_keys, cmd here, not the
  // shift named in the action.
  f.engine.held_keys["btn"] = HeldKeys{{"cmd"}, 1};
  f.backend.clear_calls();
  run_press_output(f.engine, "btn", PressOutput::release(engine_test::hold({"shift"})), 0, f.backend, notes);
  EXPECT_EQ(f.backend.calls(), (std::vector<FakeCall>{{"hold_key_combo", {"cmd", "false"}}}))
      << "the keys actually held are released";

  // Releasing a cheat-sheet action closes the open cheat sheet and reports the HUD as hidden.
  f.engine.overlay = CheatSheetOverlay{};
  notes.clear();
  run_press_output(f.engine, "btn", PressOutput::release(Action::of_kind(ActionKind::CheatSheet)), 0,
                   f.backend, notes);
  EXPECT_TRUE(overlay_is_idle(f.engine.overlay));
  EXPECT_EQ(engine_test::notification_json(notes),
            std::vector<std::string>{R"({"type":"hud_changed","kind":"hidden"})"});
}

}  // namespace
}  // namespace zx
