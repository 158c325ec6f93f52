/*
 * Tests EngineTick::tick_once, driven with explicit times, over an engine whose state is prepared
 * under its lock. The cases cover timed overlays closing, the app switcher committing, pointer
 * acceleration with a fractional carry, macros, autorepeat, the release of held input, voice
 * switches sent to sources and polling of the front application. A last test runs
 * run_engine_tick_loop on its own thread with a fake clock. It checks that the loop publishes only
 * while the engine lock is free and that it stops on the quit flag, even when the flag is set
 * before it starts.
 */
#include "engine_tick/engine_tick.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using engine_test::LockCheckingPublisher;
using engine_test::RecordingSwitch;
using engine_test::shortcut;
using ::testing::ElementsAre;
using testing::FakeCall;
using ::testing::IsEmpty;

// A tick over an engine with the real seams; the state is built by `setup` before it is shared.
struct TickFixture {
  // Records each call the tick makes and answers the engine's questions through answers().
  testing::FakeBackend backend;
  testing::FakeClock clock{0};
  SharedEngine engine;
  LockCheckingPublisher publisher{engine};
  std::vector<std::string> switches;
  SourceHandles sources;
  // Declared after every member it refers to, because members are initialised in declaration
  // order.
  EngineTick tick{EngineTickHandles{engine, backend, publisher, sources, clock, {}}};

  // Installs the hooks and the sources before any tick runs. All three recording switches append
  // to the same switches vector, so tests can check the order in which they were told.
  explicit TickFixture(EngineState state = EngineState{}) : engine(std::move(state)) {
    auto guard = engine.lock();
    install_engine_pipeline(guard->hooks);
    guard->hooks.clock = &clock;
    sources.set_helper_client(std::make_shared<RecordingSwitch>("helper", switches));
    sources.set_ble_host(std::make_shared<RecordingSwitch>("host", switches));
    sources.set_ble_voice_client(std::make_shared<RecordingSwitch>("ble-voice", switches));
  }
  template <class F>
  void with(F&& f) {
    engine.with_lock(std::forward<F>(f));
  }
  bool overlay_idle() {
    return engine.with_lock([](EngineState& e) { return std::holds_alternative<IdleOverlay>(e.overlay); });
  }
};

// A toast shown with time 1000 stays through 3599 and closes at 3600, 2600 ms later. A cheat sheet
// opened at 4000 closes at 10000, 6000 ms later.
TEST(EngineTickTest, TimedOverlaysCloseAtTheirDeadlines) {
  TickFixture t;
  t.with([](EngineState& e) { show_toast_overlay(e.overlay, "hi", false, 1000); });
  t.tick.tick_once(3599);
  EXPECT_FALSE(t.overlay_idle());
  t.tick.tick_once(3600);
  EXPECT_TRUE(t.overlay_idle());

  t.with([](EngineState& e) {
    CheatSheetOverlay sheet;
    sheet.opened_at_ms = 4000;
    e.overlay = sheet;
  });
  t.tick.tick_once(9999);
  EXPECT_FALSE(t.overlay_idle());
  t.tick.tick_once(10000);
  EXPECT_TRUE(t.overlay_idle());
  EXPECT_GE(t.publisher.calls, 4);
}

// The overlay's last step was at 500, so the commit falls due at 500 + 1200 = 1700. At 1699 it
// stays open although the modifier is reported held, and the tick records that it polled the
// modifier.
TEST(EngineTickTest, SwitcherCommitsAfter1200MsWithoutAStepEvenWhileTheModifierIsHeld) {
  TickFixture t;
  t.backend.answers().app_switcher_modifier_held = true;
  t.with([](EngineState& e) {
    e.overlay = AppSwitcherOverlay{"b", 0, 500};
    e.switcher_held_keys = std::vector<std::string>{"alt"};
  });
  t.tick.tick_once(1699);
  EXPECT_FALSE(t.overlay_idle());
  EXPECT_TRUE(t.engine.with_lock([](EngineState& e) { return e.switcher_modifier_polled; }));
  t.backend.clear_calls();
  t.tick.tick_once(1700);
  EXPECT_TRUE(t.overlay_idle());
  EXPECT_THAT(t.backend.calls_of("hold_key_combo"),
              ElementsAre(FakeCall{"hold_key_combo", {"alt", "false"}}));
}

// Because the modifier is already marked polled, a tick that finds it up closes the switcher at
// once and releases alt.
TEST(EngineTickTest, SwitcherClosesWhenThePolledModifierIsLetGo) {
  TickFixture t;
  t.with([](EngineState& e) {
    e.overlay = AppSwitcherOverlay{"b", 0, 0};
    e.switcher_held_keys = std::vector<std::string>{"alt"};
    e.switcher_modifier_polled = true;
  });
  t.backend.answers().app_switcher_modifier_held = false;
  t.tick.tick_once(100);
  EXPECT_TRUE(t.overlay_idle());
  EXPECT_THAT(t.backend.calls_of("hold_key_combo"),
              ElementsAre(FakeCall{"hold_key_combo", {"alt", "false"}}));
}

// Builds a pointer move state; since is the held-since time and last is the last-motion time, both
// in ms.
MouseMoveMode moving(bool right, bool down, std::uint64_t since, std::uint64_t last) {
  MouseMoveMode mode;
  mode.moving_right = right;
  mode.moving_down = down;
  mode.held_since_ms = since;
  mode.last_motion_ms = last;
  return mode;
}

TEST(EngineTickTest, PointerMotionFollowsTheAccelerationCurve) {
  TickFixture t;
  t.with([](EngineState& e) { e.mouse_move = moving(true, false, 0, 0); });
  // The first tick moves nothing yet but asks to be called again after the moving interval.
  EXPECT_EQ(t.tick.tick_once(100), kTickMovingMs);
  EXPECT_THAT(t.backend.calls_of("move_mouse_by"), IsEmpty());
  t.tick.tick_once(120);  // 20 ms at 180 px/s: 3.6 px
  // 3.6 px moves 3 whole pixels and carries 0.6. The state is then reset as held since 0 with its
  // last motion at 1300, which selects the faster rate.
  t.with([](EngineState& e) {
    EXPECT_NEAR(e.mouse_move->carry_x, 0.6, 1e-9);
    e.mouse_move = moving(true, false, 0, 1300);
  });
  t.tick.tick_once(1316);  // 16 ms at 1400 px/s: 22.4 px
  t.with([](EngineState& e) { EXPECT_NEAR(e.mouse_move->carry_x, 0.4, 1e-9); });
  // 22.4 plus the carried 0.4 is 22.8, so another 22 px are moved and 0.8 is carried.
  t.tick.tick_once(1332);
  EXPECT_THAT(t.backend.calls_of("move_mouse_by"),
              ElementsAre(FakeCall{"move_mouse_by", {"3", "0"}}, FakeCall{"move_mouse_by", {"22", "0"}},
                          FakeCall{"move_mouse_by", {"22", "0"}}));

  t.backend.clear_calls();
  t.with([](EngineState& e) { e.mouse_move = moving(true, true, 0, 2000); });
  t.tick.tick_once(2016);  // each axis 22.4 / sqrt(2)
  // 22.4 / sqrt(2) is about 15.84 per axis, so each axis moves 15.
  EXPECT_THAT(t.backend.calls_of("move_mouse_by"), ElementsAre(FakeCall{"move_mouse_by", {"15", "15"}}));

  // After a long gap both directions are cleared, and the next tick returns the idle interval.
  t.tick.tick_once(30000);
  t.with([](EngineState& e) {
    EXPECT_FALSE(e.mouse_move->moving_right);
    EXPECT_FALSE(e.mouse_move->moving_down);
  });
  EXPECT_EQ(t.tick.tick_once(30040), kTickIdleMs);
}

// The first step's press fails at 100. At 200 no second press is made and the run has been
// dropped.
TEST(EngineTickTest, AMacroStopsAtAFailedStep) {
  TickFixture t;
  t.with([](EngineState& e) {
    e.macro_run = MacroRun{"b", {MacroStep{shortcut({"a"}), 10}, MacroStep{shortcut({"b"}), 10}}, 100};
  });
  t.backend.fail_once("press_key_combo", "nope");
  t.tick.tick_once(100);
  t.tick.tick_once(200);
  EXPECT_EQ(t.backend.calls_of("press_key_combo").size(), 1u);
  EXPECT_FALSE(t.engine.with_lock([](EngineState& e) { return e.macro_run.has_value(); }));
}

// Sets up a macro step due at 0, a key fed a down at 0 and an up at 10, and a toast shown at 0.
// While learning, the tick at 5000 presses no key but still closes the toast.
TEST(EngineTickTest, WhileLearningNoTimerFiresButToastsStillClose) {
  TickFixture t;
  t.with([](EngineState& e) {
    e.learning = true;
    e.macro_run = MacroRun{"b", {MacroStep{shortcut({"a"}), 10}}, 0};
    KeyPressState& state =
        insert_key_state(e.key_states, "k", shortcut({"k"}), shortcut({"d"}), Action::none());
    (void)feed_button_gesture(state, true, 0);
    (void)feed_button_gesture(state, false, 10);
    show_toast_overlay(e.overlay, "x", false, 0);
  });
  t.tick.tick_once(5000);
  EXPECT_THAT(t.backend.calls_of("press_key_combo"), IsEmpty());
  EXPECT_TRUE(t.overlay_idle());
}

// The autorepeat due at 500 fires at 500 and at 540 but not at 520. Keys and the right mouse
// button held with 60000 are let go at 60000, with cmd and c joined as cmd+c and the right button
// sent as 2. The autorepeat of h is gone by the following tick.
TEST(EngineTickTest, HeldInputIsLetGoAfterSixtySecondsAndHeldShortcutsRepeat) {
  TickFixture t;
  t.with([](EngineState& e) {
    e.held_keys["h"] = HeldKeys{{"cmd", "c"}, 60000};
    e.release_on_up.insert("h");
    e.held_mouse_buttons["m"] = HeldMouseButton{MouseButton::Right, 60000};
    e.key_autorepeat = KeyAutorepeat{"h", {"c"}, 500};
  });
  t.tick.tick_once(500);
  t.tick.tick_once(520);  // not yet due again
  t.tick.tick_once(540);
  EXPECT_EQ(t.backend.calls_of("repeat_keys").size(), 2u);
  t.tick.tick_once(60000);
  EXPECT_THAT(t.backend.calls_of("hold_key_combo"),
              ElementsAre(FakeCall{"hold_key_combo", {"cmd+c", "false"}}));
  EXPECT_THAT(t.backend.calls_of("mouse_button"), ElementsAre(FakeCall{"mouse_button", {"2", "false"}}));
  t.tick.tick_once(60040);
  EXPECT_FALSE(t.engine.with_lock([](EngineState& e) { return e.key_autorepeat.has_value(); }));
}

// A voice stop with a revision makes the first tick switch off all three sources, in the order
// they were set. A pending voice start held until 1000 keeps them on at 1000 and turns them off
// once it expires at 1001.
TEST(EngineTickTest, ClosingVoiceCaptureTellsEverySourceThatCanStreamVoice) {
  TickFixture t;
  t.with([](EngineState& e) {
    e.voice_stopped = true;
    e.voice_stop_revision = 3;
  });
  t.tick.tick_once(0);
  EXPECT_THAT(t.switches, ElementsAre("helper off", "host off", "ble-voice off"));
  t.switches.clear();
  t.with([](EngineState& e) {
    e.pending_voice_start = "usb:0416:0602";
    e.pending_voice_start_until_ms = 1000;
  });
  t.tick.tick_once(1000);
  EXPECT_THAT(t.switches, IsEmpty());
  t.tick.tick_once(1001);  // the pending start expired
  EXPECT_THAT(t.switches, ElementsAre("helper off", "host off", "ble-voice off"));
}

TEST(EngineTickTest, TheFrontApplicationIsPolledEvery400Ms) {
  TickFixture t;
  t.backend.answers().frontmost_bundle_id = "com.a";
  for (std::uint64_t now : {0, 40, 399, 400, 440}) t.tick.tick_once(now);
  // The polls at 0 and 400, and the chat-focus target's own question after the change at 0.
  EXPECT_EQ(t.backend.calls_of("frontmost_bundle_id").size(), 3u);
  EXPECT_EQ(t.engine.with_lock([](EngineState& e) { return e.front_app; }), "com.a");
}

// The thread itself: it publishes with the engine lock free and ends on the quit flag.
class QuittingPublisher final : public UiPublisher {
 public:
  QuittingPublisher(SharedEngine& engine, std::atomic<bool>& quit) : engine_(engine), quit_(quit) {}
  // Counts any publish made while this thread holds the engine lock. It sets the quit flag on the
  // first publish that carries notifications.
  void publish_ui_events(const UiNotifications& notifications) override {
    if (engine_.held_by_this_thread()) locked_publishes.fetch_add(1);
    if (!notifications.empty()) quit_.store(true);
    publishes.fetch_add(1);
  }
  std::atomic<int> publishes{0};
  std::atomic<int> locked_publishes{0};

 private:
  SharedEngine& engine_;
  std::atomic<bool>& quit_;
};

// The toast shown at 0 closes at 2600 on the fake clock, and its notification sets quit, so the
// loop ends on its own and join returns.
TEST(EngineTickThreadTest, RunsPublishesWithTheLockFreeAndStopsOnTheQuitFlag) {
  testing::FakeBackend backend;
  testing::FakeClock clock{0};
  SharedEngine engine{EngineState{}};
  engine.with_lock([](EngineState& e) { show_toast_overlay(e.overlay, "bye", false, 0); });
  std::atomic<bool> quit{false};
  QuittingPublisher publisher(engine, quit);
  SourceHandles sources;
  std::thread thread([&] {
    run_engine_tick_loop(EngineTickHandles{engine, backend, publisher, sources, clock, {}}, quit);
  });
  thread.join();
  EXPECT_TRUE(quit.load());
  EXPECT_EQ(publisher.locked_publishes.load(), 0);
  EXPECT_GE(clock.now_ms(), 2600u);  // it ticked on its clock until the toast closed
  // The last sleep before the loop ended was the idle interval.
  EXPECT_EQ(clock.sleeps().back(), kTickIdleMs);

  // A loop started with quit already set ends before it publishes anything.
  const int before = publisher.publishes.load();
  run_engine_tick_loop(EngineTickHandles{engine, backend, publisher, sources, clock, {}},
                       quit);  // already set
  EXPECT_EQ(publisher.publishes.load(), before);
}

}  // namespace
}  // namespace zx
