/*
 * Drives the key-dispatch pipeline end to end. Each test builds one remote with one profile of
 * buttons, feeds press and release events through handle_input_event with explicit millisecond
 * timestamps, and then checks three things: the engine's overlay and timer state, the fake
 * backend's recorded calls, and the UI notifications returned. DispatchFixture owns the engine and
 * backend and installs the real pipeline hooks, so keys take the same path the program uses. Tests
 * that open an overlay or mode first tap the opener on hid:7:4, then send role-tagged keys. They
 * clear the backend's calls when only later calls matter.
 */
#include "key_dispatch/key_dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine_fixture.hpp"
#include "engine/input_events.hpp"

namespace zx {
namespace {

using engine_test::button;
using engine_test::library_of;
using engine_test::notification_json;
using engine_test::profile;
using engine_test::remote;
using engine_test::shortcut;
using ::testing::ElementsAre;
using testing::FakeCall;
using ::testing::IsEmpty;

// Returns the button with its role replaced. Roles such as "up", "ok", "back", "7" or "voice" are
// what overlay navigation and the voice lookup in these tests depend on.
Button with_role(Button b, std::string role) {
  b.role = std::move(role);
  return b;
}

// Builds a bare action of the given kind, with an empty target unless one is given, e.g.
// of_kind(ActionKind::Common, "app_switcher") for the switcher opener.
Action of_kind(ActionKind kind, std::string target = "") {
  Action action = Action::of_kind(kind);
  action.target = std::move(target);
  return action;
}

// An engine with the real seams on a library set in memory.
struct DispatchFixture {
  engine_test::EngineFixture f;
  // Installs a library of exactly one remote, r1, with one USB connection and one profile p1
  // holding the given buttons. It then sets the remote's voice protocol and installs the engine
  // pipeline hooks.
  explicit DispatchFixture(std::vector<Button> buttons) {
    f.engine.library = library_of(
        {remote("r1", "R", {engine_test::usb(0x0416, 0x0602)}, {profile("p1", "P", std::move(buttons))})});
    f.engine.library.remotes[0].voice_protocol = VoiceProtocol::Usb04160602;
    install_engine_pipeline(f.engine.hooks);
  }
  // Sends one press or release of the key id with no source handle and returns only the
  // notifications. Engine changes and backend calls are read off f afterwards.
  UiNotifications key(const std::string& id, bool pressed, std::uint64_t now_ms) {
    return handle_input_event(f.engine, std::nullopt, SourceEvent{InputEvent{id, std::nullopt, pressed}},
                              now_ms, f.backend)
        .notifications;
  }
  // A full press and release 10 ms apart, with both notification lists joined in order; e.g.
  // tap(id, 100) presses at 100 and releases at 110.
  UiNotifications tap(const std::string& id, std::uint64_t now_ms) {
    UiNotifications notes = key(id, true, now_ms);
    UiNotifications up = key(id, false, now_ms + 10);
    notes.insert(notes.end(), up.begin(), up.end());
    return notes;
  }
  // The most recent backend call; a test must have caused at least one call before using it.
  FakeCall last_call() const { return f.backend.calls().back(); }
};

// Grid action on target "G" with cells c0 to c(n-1), where cell i presses the shortcut k followed
// by i. So grid_of(5) gives five cells whose choice shows up as press_key_combo k0 to k4.
Action grid_of(std::size_t cells) {
  Action grid = of_kind(ActionKind::Grid, "G");
  for (std::size_t i = 0; i < cells; ++i)
    grid.cells.push_back(GridCell{"c" + std::to_string(i), shortcut({"k" + std::to_string(i)})});
  return grid;
}

// Buttons for overlay tests: the opener on hid:7:4; role-tagged up, down, left, right, ok and
// back; a button with role "7"; and "other" on hid:7:5, which has no role but its own shortcut.
std::vector<Button> pad_buttons(Action opener) {
  return {button("open", "hid:7:4", std::move(opener)),    with_role(button("up", "hid:7:82"), "up"),
          with_role(button("down", "hid:7:81"), "down"),   with_role(button("left", "hid:7:80"), "left"),
          with_role(button("right", "hid:7:79"), "right"), with_role(button("ok", "hid:7:40"), "ok"),
          with_role(button("back", "hid:7:41"), "back"),   with_role(button("seven", "hid:7:36"), "7"),
          button("other", "hid:7:5", shortcut({"o"}))};
}

// A key id that no button carries returns no notifications. The button on hid:12:48 also stays
// silent, with no backend call, even though it has a shortcut.
TEST(KeyDispatchTest, AKeyNoButtonCarriesProducesNothingAndFixedButtonsAreNeverMapped) {
  DispatchFixture d({button("tv-power", "hid:12:48", shortcut({"p"}))});
  EXPECT_THAT(d.tap("hid:7:99", 0), IsEmpty());
  EXPECT_THAT(d.tap("hid:12:48", 0), IsEmpty());
  EXPECT_THAT(d.f.backend.calls(), IsEmpty());
}

// The expected indices follow rows of three with more slots than cells: up from 0 wraps to 6, down
// from 6 returns to 0, left from 3 wraps to 5, and right from 5 wraps to 3. So the selection may
// rest on an empty slot. Pressing ok on slot 3 fires cell c3's k3, closes the grid and reports the
// HUD hidden.
TEST(KeyDispatchTest, GridNavigationWrapsAndChoosesCells) {
  DispatchFixture d(pad_buttons(grid_of(5)));
  d.tap("hid:7:4", 0);
  ASSERT_TRUE(std::holds_alternative<GridOverlay>(d.f.engine.overlay));
  // std::get throws unless the overlay is a grid, which the ASSERT above guarantees at this point.
  const auto selected = [&] { return std::get<GridOverlay>(d.f.engine.overlay).selected; };
  d.tap("hid:7:82", 100);  // up from 0
  EXPECT_EQ(selected(), 6u);
  d.tap("hid:7:81", 200);  // down from 6
  EXPECT_EQ(selected(), 0u);
  d.tap("hid:7:81", 300);  // down to 3
  d.tap("hid:7:80", 400);  // left from 3 wraps within the row
  EXPECT_EQ(selected(), 5u);
  d.tap("hid:7:36", 500);  // cell 7 of five: nothing, still open
  EXPECT_TRUE(std::holds_alternative<GridOverlay>(d.f.engine.overlay));
  d.tap("hid:7:79", 600);  // right from 5 wraps to 3
  const UiNotifications chosen = d.tap("hid:7:40", 700);
  EXPECT_TRUE(std::holds_alternative<IdleOverlay>(d.f.engine.overlay));
  EXPECT_EQ(d.last_call(), (FakeCall{"press_key_combo", {"k3"}}));
  EXPECT_THAT(notification_json(chosen), ::testing::Contains(R"({"type":"hud_changed","kind":"hidden"})"));
}

// The "other" key has its own shortcut o, yet while the cheat sheet is open that key only closes
// the overlay and nothing is pressed.
TEST(KeyDispatchTest, AnyKeyOnlyClosesTheCheatSheet) {
  DispatchFixture d(pad_buttons(of_kind(ActionKind::CheatSheet)));
  d.tap("hid:7:4", 0);
  ASSERT_TRUE(std::holds_alternative<CheatSheetOverlay>(d.f.engine.overlay));
  d.tap("hid:7:5", 100);
  EXPECT_TRUE(std::holds_alternative<IdleOverlay>(d.f.engine.overlay));
  EXPECT_THAT(d.f.backend.calls_of("press_key_combo"), IsEmpty());
}

// The opener opens the switcher and, pressed again, steps forward. A key with no switcher meaning
// commits by releasing the held cmd, which leaves no held keys. Back instead presses esc and then
// releases cmd, in that order.
TEST(KeyDispatchTest, SwitcherStepsBackCommitsOnOtherKeysAndCancelsOnBack) {
  DispatchFixture d(pad_buttons(of_kind(ActionKind::Common, "app_switcher")));
  d.tap("hid:7:4", 0);
  d.tap("hid:7:4", 100);   // the opener steps forward
  d.tap("hid:7:80", 200);  // left steps back
  // Drops the open and step calls so that only the calls made by the committing key are checked.
  d.f.backend.clear_calls();
  d.tap("hid:7:5", 300);  // any other key commits
  EXPECT_THAT(d.f.backend.calls(), ElementsAre(FakeCall{"hold_key_combo", {"cmd", "false"}}));
  EXPECT_FALSE(d.f.engine.switcher_held_keys);

  d.tap("hid:7:4", 1000);
  d.f.backend.clear_calls();
  d.tap("hid:7:41", 1100);
  EXPECT_THAT(d.f.backend.calls(), ElementsAre(FakeCall{"press_key_combo", {"esc"}},
                                               FakeCall{"hold_key_combo", {"cmd", "false"}}));
}

// Right steps forward with tab and up steps back with shift+tab. last_step_at_ms is 200, the press
// time of the second tap rather than its release at 210, so steps act on press.
TEST(KeyDispatchTest, SwitcherStepsPressTabForwardAndShiftTabBack) {
  DispatchFixture d(pad_buttons(of_kind(ActionKind::Common, "app_switcher")));
  d.tap("hid:7:4", 0);
  d.f.backend.clear_calls();
  d.tap("hid:7:79", 100);
  d.tap("hid:7:82", 200);
  EXPECT_THAT(d.f.backend.calls_of("press_key_combo"),
              ElementsAre(FakeCall{"press_key_combo", {"tab"}}, FakeCall{"press_key_combo", {"shift+tab"}}));
  EXPECT_EQ(std::get<AppSwitcherOverlay>(d.f.engine.overlay).last_step_at_ms, 200u);
}

// cmd+z fires on the press at 1000 and the repeat is scheduled 360 ms later, at 1360. The release
// at 1100 cancels it before it fires.
TEST(KeyDispatchTest, ShortcutWithRepeatSingleFiresOnPressAndRepeatsFrom360) {
  DispatchFixture d(
      {button("a", "hid:7:4", shortcut({"cmd", "z"}), Action::none(), of_kind(ActionKind::RepeatSingle)),
       button("up", "hid:7:82", shortcut({"up"}))});
  d.key("hid:7:4", true, 1000);
  EXPECT_EQ(d.last_call(), (FakeCall{"press_key_combo", {"cmd+z"}}));
  ASSERT_TRUE(d.f.engine.repeat);
  EXPECT_EQ(d.f.engine.repeat->next_at_ms, 1360u);
  d.key("hid:7:4", false, 1100);
  EXPECT_FALSE(d.f.engine.repeat);
  d.key("hid:7:82", true, 2000);  // an arrow repeats even without repeat_single
  ASSERT_TRUE(d.f.engine.repeat);
  // The repeat records the key it re-presses, here the arrow's "up".
  EXPECT_EQ(d.f.engine.repeat->key, "up");
}

// Holding cmd+shift sends hold true on press and false on release, and starts no key autorepeat
// because no plain key is among the keys. Pressing cmd+c at 100 holds it and arms autorepeat of c
// alone for button "copy", first due at 600, 500 ms after the press.
TEST(KeyDispatchTest, HoldSingleHoldsTheShortcutAndRepeatsOnlyAPlainKey) {
  DispatchFixture d(
      {button("mods", "hid:7:4", shortcut({"cmd", "shift"}), Action::none(), of_kind(ActionKind::HoldSingle)),
       button("copy", "hid:7:5", shortcut({"cmd", "c"}), Action::none(), of_kind(ActionKind::HoldSingle))});
  d.key("hid:7:4", true, 0);
  EXPECT_EQ(d.last_call(), (FakeCall{"hold_key_combo", {"cmd+shift", "true"}}));
  EXPECT_FALSE(d.f.engine.key_autorepeat);
  d.key("hid:7:4", false, 50);
  EXPECT_EQ(d.last_call(), (FakeCall{"hold_key_combo", {"cmd+shift", "false"}}));
  d.key("hid:7:5", true, 100);
  EXPECT_EQ(d.f.engine.key_autorepeat, (KeyAutorepeat{"copy", {"c"}, 600}));
}

// fail_once makes only the next hold_key_combo fail. That press shows the failure as an error
// toast and arms no autorepeat. After the release, a press at 300 holds normally and arms
// autorepeat at 800.
TEST(KeyDispatchTest, AFailedHoldStartsNoKeyRepeat) {
  DispatchFixture d(
      {button("copy", "hid:7:5", shortcut({"cmd", "c"}), Action::none(), of_kind(ActionKind::HoldSingle))});
  d.f.backend.fail_once("hold_key_combo", "no permission");
  const UiNotifications notes = d.key("hid:7:5", true, 100);
  EXPECT_FALSE(d.f.engine.key_autorepeat);
  EXPECT_THAT(notification_json(notes),
              ::testing::Contains(R"({"type":"toast","message":"no permission","is_error":true})"));
  // The next press holds and repeats as usual once the first one is released.
  d.key("hid:7:5", false, 200);
  d.key("hid:7:5", true, 300);
  EXPECT_EQ(d.f.engine.key_autorepeat, (KeyAutorepeat{"copy", {"c"}, 800}));
}

// A mouse action presses its button on key down and releases it on key up. While the key is down,
// the engine keeps the button under the id "m", recording 60000 for a press at 0. The backend sees
// button 2 for the right button.
TEST(KeyDispatchTest, AMouseActionHoldsItsButtonUntilRelease) {
  Action right = Action::of_kind(ActionKind::Mouse);
  right.mouse_button = MouseTarget::Right;
  DispatchFixture d({button("m", "hid:7:4", right)});
  d.key("hid:7:4", true, 0);
  EXPECT_EQ(d.f.engine.held_mouse_buttons.at("m"), (HeldMouseButton{MouseButton::Right, 60000}));
  d.key("hid:7:4", false, 10);
  EXPECT_THAT(d.f.backend.calls(),
              ElementsAre(FakeCall{"mouse_button", {"2", "true"}}, FakeCall{"mouse_button", {"2", "false"}}));
  EXPECT_TRUE(d.f.engine.held_mouse_buttons.empty());
}

// The macro's two steps are 100 ms apart. Back pressed at 50 cancels the run and does not press
// its own esc shortcut, so the backend sees no call and the UI gets a non-error toast.
TEST(KeyDispatchTest, BackCancelsARunningMacroAndDoesNothingElse) {
  Action macro = of_kind(ActionKind::Macro);
  macro.steps = {MacroStep{shortcut({"a"}), 100}, MacroStep{shortcut({"b"}), 100}};
  DispatchFixture d(
      {button("m", "hid:7:4", macro), with_role(button("back", "hid:7:41", shortcut({"esc"})), "back")});
  d.tap("hid:7:4", 0);
  ASSERT_TRUE(d.f.engine.macro_run);
  d.f.backend.clear_calls();
  const UiNotifications notes = d.key("hid:7:41", true, 50);
  EXPECT_FALSE(d.f.engine.macro_run);
  EXPECT_THAT(d.f.backend.calls(), IsEmpty());
  EXPECT_THAT(notification_json(notes),
              ::testing::Contains(R"({"type":"toast","message":"已中止正在执行的动作链","is_error":false})"));
}

// With com.app frontmost and a layer overriding button a's single press, the key presses the
// layer's x instead of a. The first notification reports the layer's name alongside the button.
TEST(KeyDispatchTest, ReportsTheKeyWithItsLayerWhenTheLayerOverridesTheButton) {
  DispatchFixture d({button("a", "hid:7:4", shortcut({"a"}))});
  AppLayer layer{"l1", "com.app", "应用层", true, {}};
  layer.overrides["a"][OverrideGesture::Single] = shortcut({"x"});
  d.f.engine.library.remotes[0].profiles[0].app_layers = {layer};
  d.f.backend.answers().frontmost_bundle_id = "com.app";
  const UiNotifications notes = d.key("hid:7:4", true, 0);
  EXPECT_EQ(
      notification_json(notes).front(),
      R"({"type":"key_pressed","button_id":"a","button_name":"a","down":true,"configured":true,"layer_name":"应用层"})");
  EXPECT_EQ(d.last_call(), (FakeCall{"press_key_combo", {"x"}}));
}

// No button carries hid:7:62, so the lookup falls to the button with role "voice" and an empty
// trigger. It reports that button as configured, with no layer.
TEST(KeyDispatchTest, ReceiverVoiceKeyFindsTheTriggerlessVoiceButton) {
  DispatchFixture d({with_role(button("mic", ""), "voice")});
  const UiNotifications notes = d.key("hid:7:62", true, 0);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(
      notification_json(notes).front(),
      R"({"type":"key_pressed","button_id":"mic","button_name":"mic","down":true,"configured":true,"layer_name":null})");
}

// In mouse-move mode a direction press moves the pointer once, by 8,0. A repeated press report at
// 110 neither moves it again nor resets held_since_ms from 100. Release clears the direction and
// updates the mouse_move HUD. ok holds and releases the left button, which the backend sees as
// button 0, and the opener then leaves the mode.
TEST(KeyDispatchTest, MouseMoveDirectionsMoveOnceAndReleaseClearsTheMark) {
  Action mode = of_kind(ActionKind::MouseMove);
  DispatchFixture d(pad_buttons(mode));
  d.tap("hid:7:4", 0);
  ASSERT_TRUE(d.f.engine.mouse_move);
  d.f.backend.clear_calls();
  d.key("hid:7:79", true, 100);
  d.key("hid:7:79", true, 110);  // a repeated report
  EXPECT_THAT(d.f.backend.calls(), ElementsAre(FakeCall{"move_mouse_by", {"8", "0"}}));
  EXPECT_TRUE(d.f.engine.mouse_move->moving_right);
  EXPECT_EQ(d.f.engine.mouse_move->held_since_ms, 100u);
  const UiNotifications released = d.key("hid:7:79", false, 200);
  EXPECT_FALSE(d.f.engine.mouse_move->moving_right);
  EXPECT_THAT(notification_json(released).back(),
              ::testing::StartsWith(R"({"type":"hud_changed","kind":"mouse_move")"));
  d.key("hid:7:40", true, 300);  // ok holds the left button
  d.key("hid:7:40", false, 400);
  EXPECT_THAT(d.f.backend.calls_of("mouse_button"),
              ElementsAre(FakeCall{"mouse_button", {"0", "true"}}, FakeCall{"mouse_button", {"0", "false"}}));
  d.tap("hid:7:4", 500);  // the opener leaves
  EXPECT_FALSE(d.f.engine.mouse_move);
}

}  // namespace
}  // namespace zx
