/*
 * Tests how perform_action and its relatives change EngineState and drive a recording fake
 * backend. Covered here: how each action kind maps onto backend calls, how holds and latches track
 * held keys per button, how macros and the app switcher schedule or poll, and how mouse-move mode,
 * chat focus and app identity resolve their targets. Each test builds an EngineFixture and runs
 * actions with a button id and a time in milliseconds. It then inspects the recorded FakeCall
 * list, the engine's fields and the UiNotifications that were filled. Some tests put a FakeClock
 * or a queueing BackendWorker into engine.hooks to see the sleeps and deferred calls.
 */
#include "engine/action_execution.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app_identity.hpp"
#include "engine/chat_focus_target.hpp"
#include "engine/engine_fixture.hpp"
#include "engine/input_events.hpp"
#include "engine/mouse_move_entry.hpp"
#include "store/revision.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using engine_test::button;
using engine_test::EngineFixture;
using engine_test::library_of;
using engine_test::profile;
using engine_test::remote;
using engine_test::shortcut;
using ::testing::ElementsAre;
using testing::FakeCall;

// Builders for actions that need one or two fields beyond their kind; all other fields keep the
// defaults that Action::of_kind gives.
Action of_kind(ActionKind kind) {
  return Action::of_kind(kind);
}

Action with_target(ActionKind kind, std::string target) {
  Action action = Action::of_kind(kind);
  action.target = std::move(target);
  return action;
}

Action hold_action(std::vector<std::string> keys, HoldMode mode) {
  Action action = Action::of_kind(ActionKind::Hold);
  action.keys = std::move(keys);
  action.mode = mode;
  return action;
}

// Each pair is a macro step and the delay stored with it in milliseconds.
Action macro_of(std::vector<std::pair<Action, std::uint32_t>> steps) {
  Action action = Action::of_kind(ActionKind::Macro);
  for (auto& [step, delay] : steps) action.steps.push_back(MacroStep{step, delay});
  return action;
}

Action mouse_of(MouseTarget target) {
  Action action = Action::of_kind(ActionKind::Mouse);
  action.mouse_button = target;
  return action;
}

// One row of the parameterised test: the action to run and the single backend call it must
// produce; name becomes the generated test's suffix.
struct BackendCase {
  std::string name;
  Action action;
  FakeCall call;
};

class ActionBackendTest : public ::testing::TestWithParam<BackendCase> {};

// Each kind must succeed, record exactly one backend call matching the row and add no UI
// notification.
TEST_P(ActionBackendTest, CallsTheOneBackendOperation) {
  EngineFixture f;
  UiNotifications notes;
  ASSERT_TRUE(perform_action(f.engine, "b1", GetParam().action, 0, f.backend, notes));
  EXPECT_THAT(f.backend.calls(), ElementsAre(GetParam().call));
  EXPECT_TRUE(notes.empty());
}

Action file_action(std::string app) {
  Action action = with_target(ActionKind::File, "/tmp/a.txt");
  action.application = std::move(app);
  return action;
}

Action text_action(std::string text, bool enter) {
  Action action = Action::of_kind(ActionKind::Text);
  action.text = std::move(text);
  action.enter = enter;
  return action;
}

// Window commands are recorded by number (minimize 0, close 1, quit 2), and type_text records its
// enter flag as the string "true".
INSTANTIATE_TEST_SUITE_P(
    Kinds, ActionBackendTest,
    ::testing::Values(
        BackendCase{"shortcut", shortcut({"cmd", "c"}), {"press_key_combo", {"cmd+c"}}},
        BackendCase{
            "common", with_target(ActionKind::Common, "volume_up"), {"run_system_action", {"volume_up"}}},
        BackendCase{
            "toggle_app", with_target(ActionKind::ToggleApp, "com.a"), {"show_or_hide_app", {"com.a"}}},
        BackendCase{"file_default_app", file_action(""), {"open_target", {"/tmp/a.txt", "<none>"}}},
        BackendCase{"file_with_app", file_action("com.b"), {"open_target", {"/tmp/a.txt", "com.b"}}},
        BackendCase{"minimize", of_kind(ActionKind::MinimizeWindow), {"window_command", {"0"}}},
        BackendCase{"close", of_kind(ActionKind::CloseWindow), {"window_command", {"1"}}},
        BackendCase{"quit", of_kind(ActionKind::QuitApp), {"window_command", {"2"}}},
        BackendCase{"text", text_action("你好", true), {"type_text", {"你好", "true"}}},
        BackendCase{
            "mac_shortcut", with_target(ActionKind::MacShortcut, "Focus"), {"run_shortcut", {"Focus"}}},
        BackendCase{"mouse_double", mouse_of(MouseTarget::LeftDouble), {"double_click", {}}}),
    [](const auto& info) { return info.param.name; });

// Middle is recorded with button code 3 and Right with code 2, each pressed and then released in
// order.
TEST(ActionExecutionTest, MouseClickSendsTheButtonCodeDownAndUpAndNoReleaseAfterAFailedPress) {
  EngineFixture f;
  UiNotifications notes;
  ASSERT_TRUE(perform_action(f.engine, "b", mouse_of(MouseTarget::Middle), 0, f.backend, notes));
  ASSERT_TRUE(perform_action(f.engine, "b", mouse_of(MouseTarget::Right), 0, f.backend, notes));
  EXPECT_THAT(f.backend.calls(),
              ElementsAre(FakeCall{"mouse_button", {"3", "true"}}, FakeCall{"mouse_button", {"3", "false"}},
                          FakeCall{"mouse_button", {"2", "true"}}, FakeCall{"mouse_button", {"2", "false"}}));
  f.backend.clear_calls();
  // The next mouse_button call fails with "denied", so the press of Left fails and its text comes
  // back unchanged as the error.
  f.backend.fail_once("mouse_button", "denied");
  EXPECT_EQ(perform_action(f.engine, "b", mouse_of(MouseTarget::Left), 0, f.backend, notes).error(),
            "denied");
  // Only the failed press was recorded, so no release followed it.
  EXPECT_EQ(f.backend.calls().size(), 1u);
}

// The fixture has a remote with one profile; None, Voice, RepeatSingle and HoldSingle each succeed
// there without a single backend call.
TEST(ActionExecutionTest, KindsWithoutBackendWorkNeverTouchIt) {
  EngineFixture f(library_of({remote("r1", "R", {engine_test::usb(0x0416, 0x0602)}, {profile("p1", "P")})}));
  for (ActionKind kind :
       {ActionKind::None, ActionKind::Voice, ActionKind::RepeatSingle, ActionKind::HoldSingle}) {
    UiNotifications notes;
    EXPECT_TRUE(perform_action(f.engine, "b", of_kind(kind), 0, f.backend, notes));
  }
  EXPECT_TRUE(f.backend.calls().empty());
}

TEST(ActionExecutionTest, CycleProfileSwitchesToTheNextProfileAndRoundAgain) {
  {
    // One profile: nothing to switch to, nothing saved or shown.
    EngineFixture f(
        library_of({remote("r1", "R", {engine_test::usb(0x0416, 0x0602)}, {profile("p1", "P")})}));
    UiNotifications notes;
    EXPECT_TRUE(perform_action(f.engine, "b", of_kind(ActionKind::CycleProfile), 0, f.backend, notes));
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(f.engine.library.remotes[0].active_profile_id, "p1");
  }
  EngineFixture f(library_of({remote("r1", "R", {engine_test::usb(0x0416, 0x0602)},
                                     {profile("p1", "P1"), profile("p2", "P2"), profile("p3", "P3")})}));
  f.engine.library.remotes[0].active_profile_id = "p1";
  // A held entry for another button, with key shift and deadline 60000, which the first profile
  // switch has to let go.
  f.engine.held_keys["held"] = HeldKeys{{"shift"}, 60000};
  // Starting at p1, three switches go to p2, to p3 and round to p1, and each one reports
  // LibraryChanged.
  for (const char* expected : {"p2", "p3", "p1"}) {
    UiNotifications notes;
    ASSERT_TRUE(perform_action(f.engine, "b", of_kind(ActionKind::CycleProfile), 0, f.backend, notes));
    EXPECT_EQ(f.engine.library.remotes[0].active_profile_id, expected);
    EXPECT_THAT(notes, ::testing::Contains(::testing::VariantWith<LibraryChanged>(LibraryChanged{})));
  }
  // The first switch let go of what the old profile held; the file holds the last choice.
  EXPECT_TRUE(f.engine.held_keys.empty());
  // Shift was released once: after the first switch held_keys is empty, so the later switches have
  // nothing to let go.
  EXPECT_THAT(f.backend.calls_of("hold_key_combo"),
              ElementsAre(FakeCall{"hold_key_combo", {"shift", "false"}}));
  EXPECT_EQ(load_engine_state(f.engine.config_dir).library.remotes[0].active_profile_id, "p1");
}

// Holding ctrl+b over ctrl+a on the same button releases only a, then presses ctrl+b; ctrl is
// never released in between.
TEST(ActionExecutionTest, HoldReplacingAnEntryReleasesOnlyTheKeysTheNewOneDoesNotHold) {
  EngineFixture f;
  UiNotifications notes;
  ASSERT_TRUE(
      perform_action(f.engine, "b", hold_action({"ctrl", "a"}, HoldMode::Hold), 100, f.backend, notes));
  ASSERT_TRUE(
      perform_action(f.engine, "b", hold_action({"ctrl", "b"}, HoldMode::Hold), 200, f.backend, notes));
  EXPECT_THAT(f.backend.calls(), ElementsAre(FakeCall{"hold_key_combo", {"ctrl+a", "true"}},
                                             FakeCall{"hold_key_combo", {"a", "false"}},
                                             FakeCall{"hold_key_combo", {"ctrl+b", "true"}}));
  // The new entry's deadline is 200 + 60000 = 60200, the time of the second hold plus the 60000 ms
  // also seen in the first entry.
  EXPECT_EQ(f.engine.held_keys.at("b"), (HeldKeys{{"ctrl", "b"}, 60200}));
  // A Hold marks the button to be released when it goes up.
  EXPECT_TRUE(f.engine.release_on_up.contains("b"));
}

TEST(ActionExecutionTest, SecondLatchReleasesExactlyTheKeysOfTheFirst) {
  EngineFixture f;
  UiNotifications notes;
  // The button starts out marked for release on up, so the test can see Latch clear the mark and
  // keep the keys down after the button is let go.
  f.engine.release_on_up.insert("b");
  ASSERT_TRUE(perform_action(f.engine, "b", hold_action({"shift"}, HoldMode::Latch), 0, f.backend, notes));
  EXPECT_FALSE(f.engine.release_on_up.contains("b"));
  // A second latch on the same button releases shift from the first one and does not press cmd, so
  // held_keys ends up empty.
  ASSERT_TRUE(perform_action(f.engine, "b", hold_action({"cmd"}, HoldMode::Latch), 0, f.backend, notes));
  EXPECT_THAT(f.backend.calls(), ElementsAre(FakeCall{"hold_key_combo", {"shift", "true"}},
                                             FakeCall{"hold_key_combo", {"shift", "false"}}));
  EXPECT_TRUE(f.engine.held_keys.empty());
}

TEST(ActionExecutionTest, MacroRunsItsFirstStepAndSchedulesTheRestWithACappedDelay) {
  EngineFixture f;
  UiNotifications notes;
  // Neither an empty macro nor a one-step macro leaves a run scheduled.
  ASSERT_TRUE(perform_action(f.engine, "b", macro_of({}), 0, f.backend, notes));
  EXPECT_FALSE(f.engine.macro_run);
  ASSERT_TRUE(perform_action(f.engine, "b", macro_of({{shortcut({"a"}), 50}}), 0, f.backend, notes));
  EXPECT_FALSE(f.engine.macro_run);
  // The first step runs at once. Its 250000 ms delay is capped: the next step is due at 1000 +
  // 10000 = 11000, and one step stays queued.
  ASSERT_TRUE(perform_action(f.engine, "b", macro_of({{shortcut({"a"}), 250000}, {shortcut({"b"}), 0}}), 1000,
                             f.backend, notes));
  ASSERT_TRUE(f.engine.macro_run);
  EXPECT_EQ(f.engine.macro_run->next_at_ms, 11000u);
  EXPECT_EQ(f.engine.macro_run->steps.size(), 1u);
  // Two presses in all: the one-step macro above and this macro's first step.
  EXPECT_EQ(f.backend.calls_of("press_key_combo").size(), 2u);

  // If the first step fails the whole action fails and no run is scheduled.
  f.backend.fail_once("press_key_combo", "no");
  EXPECT_FALSE(perform_action(f.engine, "b", macro_of({{shortcut({"a"}), 5}, {shortcut({"b"}), 5}}), 0,
                              f.backend, notes));
  EXPECT_FALSE(f.engine.macro_run);
}

// selected is the index of the first cell whose action is not none. It is 0 when no cell has an
// action, and 2 once cell c gets a shortcut.
TEST(ActionExecutionTest, GridOpensOnTheFirstCellWithAnAction) {
  EngineFixture f;
  Action grid = with_target(ActionKind::Grid, "面板");
  grid.cells = {GridCell{"a", Action::none()}, GridCell{"b", Action::none()}};
  UiNotifications notes;
  ASSERT_TRUE(perform_action(f.engine, "b", grid, 0, f.backend, notes));
  EXPECT_EQ(std::get<GridOverlay>(f.engine.overlay).selected, 0u);
  grid.cells.push_back(GridCell{"c", shortcut({"c"})});
  ASSERT_TRUE(perform_action(f.engine, "b", grid, 0, f.backend, notes));
  EXPECT_EQ(std::get<GridOverlay>(f.engine.overlay).selected, 2u);
  // Each opening of the grid adds exactly one notification.
  EXPECT_EQ(notes.size(), 2u);
}

TEST(ActionExecutionTest, NineKeyRefusalsNameTheMissingControls) {
  EngineFixture f(library_of({remote("r1", "R", {engine_test::usb(0x0416, 0x0602)},
                                     {profile("p1", "P", {button("ok", "hid:7:40")})})}));
  Action pad = Action::of_kind(ActionKind::NineKey);
  // Every control but two is bound to the same button, and the refusal lists the two that are left
  // out.
  for (const char* control :
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "symbols", "left", "right", "back"})
    pad.nine_key_spec.bindings[control] = "ok";
  UiNotifications notes;
  EXPECT_EQ(perform_action(f.engine, "ok", pad, 0, f.backend, notes).error(),
            "九键键位不完整（还缺 #、确定），请在「设置九键键位」里登记全部键位。");
  // Run with the button id "overlay", a NineKey action with no bindings at all gets a different
  // refusal, not the binding check.
  EXPECT_EQ(
      perform_action(f.engine, "overlay", Action::of_kind(ActionKind::NineKey), 0, f.backend, notes).error(),
      "请从实体遥控器上唤起九键输入");
}

TEST(ActionExecutionTest, PageUpScrollsTheChatHistoryOnlyWhenTheEntryAllowsIt) {
  EngineFixture f;
  // The fake reports com.chat as the front app, which is the key the chat entry is stored under.
  f.backend.answers().frontmost_bundle_id = "com.chat";
  ChatFocusAppEntry entry;
  entry.name = "Chat";  // the display name; the entry is found by its key
  entry.history_spec = UiElementSpec{"Chat", "AXList", "", "sig"};
  f.engine.chat_focus.apps["com.chat"] = entry;
  UiNotifications notes;
  const Action page_up = with_target(ActionKind::Common, "page_up");
  // Without page_scroll the entry's history area is ignored, and page_up runs as a plain system
  // action.
  ASSERT_TRUE(perform_action(f.engine, "b", page_up, 0, f.backend, notes));
  EXPECT_EQ(f.backend.calls_of("run_system_action").size(), 1u);
  EXPECT_TRUE(f.backend.calls_of("scroll_chat_history").empty());

  f.backend.clear_calls();
  f.engine.chat_focus.apps["com.chat"].page_scroll = true;
  // With page_scroll set, the front app is asked for first and the scroll goes to the chat history
  // in place of the system action.
  ASSERT_TRUE(perform_action(f.engine, "b", page_up, 0, f.backend, notes));
  EXPECT_THAT(f.backend.call_names(), ElementsAre("frontmost_bundle_id", "scroll_chat_history"));

  f.backend.clear_calls();
  f.backend.answers().scroll_chat_history = false;  // not handled: the system action after all
  ASSERT_TRUE(
      perform_action(f.engine, "b", with_target(ActionKind::Common, "page_down"), 0, f.backend, notes));
  EXPECT_THAT(f.backend.call_names(),
              ElementsAre("frontmost_bundle_id", "scroll_chat_history", "run_system_action"));

  // Without a learned history area the worker still scrolls (it finds the region itself).
  f.backend.clear_calls();
  f.backend.answers().scroll_chat_history = true;
  f.engine.chat_focus.apps["com.chat"].history_spec.reset();
  // The entry has no history_spec now, yet scroll_chat_history is still called and, answered true,
  // ends the action.
  ASSERT_TRUE(perform_action(f.engine, "b", page_up, 0, f.backend, notes));
  EXPECT_THAT(f.backend.call_names(), ElementsAre("frontmost_bundle_id", "scroll_chat_history"));
}

TEST(ActionExecutionTest, FailuresBecomeToastsWithAndWithoutTheOverlay) {
  EngineFixture f;
  // Every press_key_combo fails with this text, not just the next one.
  f.backend.fail("press_key_combo", "按键失败");
  UiNotifications notes;
  // The failure becomes two notifications, a toast and a hud_changed, and puts the toast on the
  // overlay.
  perform_action_with_toast(f.engine, "b", shortcut({"a"}), 500, f.backend, notes);
  EXPECT_THAT(engine_test::notification_json(notes),
              ElementsAre(R"({"type":"toast","message":"按键失败","is_error":true})",
                          R"({"type":"hud_changed","kind":"toast","message":"按键失败","is_error":true})"));
  // The toast expires at 500 + 2600 = 3100 ms, measured from the time the action ran.
  EXPECT_EQ(std::get<ToastOverlay>(f.engine.overlay).deadline_ms, 3100u);

  f.engine.overlay = IdleOverlay{};
  notes.clear();
  // run_action_now returns the failure and adds one notification, but leaves the overlay idle.
  EXPECT_FALSE(run_action_now(f.engine, "b", shortcut({"a"}), 0, f.backend, notes));
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<IdleOverlay>(f.engine.overlay));
}

// A worker that only stores posted calls, so the test decides when, and whether, they run against
// the backend.
class QueueWorker final : public BackendWorker {
 public:
  void post(std::function<std::expected<void, std::string>(const PlatformBackend&)> call) override {
    queued.push_back(std::move(call));
  }
  std::vector<std::function<std::expected<void, std::string>(const PlatformBackend&)>> queued;
};

TEST(ActionExecutionTest, LaunchingShortcutsAndLongTypingGoToTheWorker) {
  EngineFixture f;
  auto worker = std::make_shared<QueueWorker>();
  f.engine.hooks.worker = worker;
  UiNotifications notes;
  ASSERT_TRUE(
      perform_action(f.engine, "b", with_target(ActionKind::ToggleApp, "com.a"), 0, f.backend, notes));
  ASSERT_TRUE(perform_action(f.engine, "b", with_target(ActionKind::MacShortcut, "S"), 0, f.backend, notes));
  // A 65-character text goes to the worker while a five-character one is typed directly.
  ASSERT_TRUE(perform_action(f.engine, "b", text_action(std::string(65, 'x'), false), 0, f.backend, notes));
  ASSERT_TRUE(perform_action(f.engine, "b", text_action("short", false), 0, f.backend, notes));
  // Three posted calls, and type_text for the short text is the only call to reach the backend
  // directly.
  EXPECT_EQ(worker->queued.size(), 3u);
  EXPECT_THAT(f.backend.call_names(), ElementsAre("type_text"));
  // Running the first queued call is what finally performs show_or_hide_app.
  ASSERT_TRUE(worker->queued[0](f.backend));
  EXPECT_EQ(f.backend.calls().back(), (FakeCall{"show_or_hide_app", {"com.a"}}));
}

// ---- Application switcher ------------------------------------------------------------------------

TEST(AppSwitcherTest, OnMacOSOneTabOpensTheSwitcherWithoutPolling) {
  EngineFixture f;
  UiNotifications notes;
  // On the fixture's default platform name, cmd is held, tab is pressed once and
  // app_switcher_modifier_held is asked once, with no sleeping or repeated asking.
  ASSERT_TRUE(
      perform_action(f.engine, "b", with_target(ActionKind::Common, "app_switcher"), 70, f.backend, notes));
  EXPECT_THAT(f.backend.calls(),
              ElementsAre(FakeCall{"platform_name", {}}, FakeCall{"hold_key_combo", {"cmd", "true"}},
                          FakeCall{"press_key_combo", {"tab"}}, FakeCall{"app_switcher_modifier_held", {}}));
  // The overlay records the opening button and the time 70 in both of its time fields.
  EXPECT_EQ(std::get<AppSwitcherOverlay>(f.engine.overlay), (AppSwitcherOverlay{"b", 70, 70}));
  EXPECT_EQ(f.engine.switcher_held_keys, (std::vector<std::string>{"cmd"}));
  // switcher_modifier_polled stays false because no polling loop ran.
  EXPECT_FALSE(f.engine.switcher_modifier_polled);
}

TEST(AppSwitcherTest, AModifierNeverSeenHeldIsReleasedAfterTheBoundedPoll) {
  EngineFixture f;
  // On windows with the modifier never reported held, the bounded poll runs out and the opening
  // fails.
  f.backend.set_platform_name("windows");
  f.backend.answers().app_switcher_modifier_held = false;
  testing::FakeClock clock;
  f.engine.hooks.clock = &clock;
  UiNotifications notes;
  auto opened =
      perform_action(f.engine, "b", with_target(ActionKind::Common, "app_switcher"), 0, f.backend, notes);
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error(), ::testing::StartsWith("系统未弹出应用切换器"));
  // The poll slept eight times for 40 ms, 320 ms in all, before giving up.
  EXPECT_EQ(clock.sleeps(), std::vector<std::uint64_t>(8, 40));
  EXPECT_EQ(f.backend.calls_of("press_key_combo").size(), 2u);
  // Alt is released last, and the overlay is back to idle.
  EXPECT_EQ(f.backend.calls().back(), (FakeCall{"hold_key_combo", {"alt", "false"}}));
  EXPECT_TRUE(std::holds_alternative<IdleOverlay>(f.engine.overlay));
}

TEST(AppSwitcherTest, AFailedTabReleasesTheModifier) {
  EngineFixture f;
  f.backend.fail("press_key_combo", "tab failed");
  UiNotifications notes;
  EXPECT_EQ(
      perform_action(f.engine, "b", with_target(ActionKind::Common, "app_switcher"), 0, f.backend, notes)
          .error(),
      "tab failed");
  // When tab fails, the cmd held before it is released and the tab error is returned as is.
  EXPECT_EQ(f.backend.calls().back(), (FakeCall{"hold_key_combo", {"cmd", "false"}}));
}

struct IdentityCase {
  std::string a;
  std::string b;
  bool same;
};

class AppIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

// Each pair is checked in both orders, so same_app_identity must give the same answer whichever
// side is which.
TEST_P(AppIdentityTest, ComparesExeNames) {
  EXPECT_EQ(same_app_identity(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(same_app_identity(GetParam().b, GetParam().a), GetParam().same);
}

// exe: names can match across case, surrounding spaces and some differing names, while two
// identical ids without that form, or exe:中 against itself, still count as different.
INSTANTIATE_TEST_SUITE_P(Cases, AppIdentityTest,
                         ::testing::Values(IdentityCase{" exe:Foo-App.EXE ", " exe:foo.exe ", true},
                                           IdentityCase{"exe:main-app.exe", "exe:main.exe", false},
                                           IdentityCase{"exe:foo.exe", "exe:bar.exe", false},
                                           IdentityCase{"exe:WeChat.exe", "exe:Weixin.exe", true},
                                           IdentityCase{"com.a.b", "com.a.b", false},
                                           IdentityCase{"exe:中", "exe:中", false}));

TEST(AppIdentityTest, ADisabledExactLayerHidesAnEnabledFuzzyOne) {
  EngineFixture f;
  // The same name in other case marks the exact layer, which is disabled; the fuzzy layer is
  // enabled.
  AppLayer exact{"l1", "EXE:foo.exe", "exact", false, {}};
  AppLayer fuzzy{"l2", "exe:foo-app.exe", "fuzzy", true, {}};
  f.engine.front_app = "exe:foo.exe";
  // The disabled exact match hides the fuzzy one and yields no layer.
  EXPECT_EQ(front_app_layer(f.engine, true, {exact, fuzzy}), nullptr);
  const std::vector<AppLayer> only_fuzzy = {fuzzy};
  // On its own the fuzzy layer is found, returned as a pointer into the given vector, but only
  // when the second argument is true.
  EXPECT_EQ(front_app_layer(f.engine, true, only_fuzzy), &only_fuzzy[0]);
  EXPECT_EQ(front_app_layer(f.engine, false, only_fuzzy), nullptr);
}

// ---- Mouse-move mode -----------------------------------------------------------------------------

Button role_button(std::string id, std::string role, std::string name = "") {
  // The button id also forms its hid address; the name is replaced only when one is given.
  Button b = button(id, "hid:7:" + id);
  b.role = std::move(role);
  if (!name.empty()) b.name = std::move(name);
  return b;
}

// Set in memory: the role "OK" (matched case-insensitively) is one the store would not save.
void use_mouse_library(EngineFixture& f) {
  // m is the opener; u, d, l and r carry the direction roles, o carries the mixed-case OK role and
  // is named 中键, and x carries back and is named 返回.
  f.engine.library = library_of(
      {remote("r1", "R", {engine_test::usb(0x0416, 0x0602)},
              {profile("p1", "P",
                       {role_button("m", "", "鼠标"), role_button("u", "up"), role_button("d", "down"),
                        role_button("l", "left"), role_button("r", "right"), role_button("o", "OK", "中键"),
                        role_button("x", "back", "返回")})})});
}

MouseMoveSpec bindings(std::map<std::string, std::string> map) {
  // Turns a control-to-button map into the bindings of a MouseMoveSpec.
  return MouseMoveSpec{KeyBindings(map.begin(), map.end())};
}

TEST(MouseMoveModeTest, EmptyBindingsChooseByRoleAndFindTheBackButton) {
  EngineFixture f;
  use_mouse_library(f);
  // With no bindings, the controls are chosen by role, the mixed-case OK included, and the labels
  // come from the buttons' names.
  auto mode = enter_mouse_move_mode(f.engine, "m", MouseMoveSpec{});
  ASSERT_TRUE(mode) << mode.error();
  EXPECT_EQ(mode->up_button, "u");
  EXPECT_EQ(mode->ok_button, "o");
  EXPECT_EQ(mode->ok_label, "中键");
  EXPECT_EQ(mode->opener_label, "鼠标");
  EXPECT_EQ(mode->back_button, "x");
  EXPECT_EQ(mode->back_label, "返回");
}

TEST(MouseMoveModeTest, BindingErrorsNameTheControl) {
  EngineFixture f;
  use_mouse_library(f);
  const auto error = [&](std::map<std::string, std::string> map) {
    auto mode = enter_mouse_move_mode(f.engine, "m", bindings(std::move(map)));
    return mode ? std::string("<ok>") : mode.error();
  };
  // With only up bound, the first missing control is the one reported.
  EXPECT_EQ(error({{"up", "u"}}), "鼠标移动模式缺少「下」按键绑定，请先补全全部 5 个控制键");
  // left reuses u's button, so the duplicate check fires before anything else.
  EXPECT_EQ(error({{"up", "u"}, {"down", "d"}, {"left", "u"}, {"right", "r"}, {"ok", "o"}}),
            "鼠标移动模式的 5 个控制键不能重复绑定同一个按键");
  // down bound to the opener m is refused.
  EXPECT_EQ(error({{"up", "u"}, {"down", "m"}}),
            "鼠标移动模式的「下」不能与触发键相同，请先在设置中修改键位");
  // A button id that is not in the profile is refused.
  EXPECT_EQ(error({{"up", "zz"}}), "鼠标移动模式的「上」绑定按键不存在，请重新指定键位");
  // back bound to ok's button is not an error; the back button is then found by role, giving x.
  auto ok_as_back = enter_mouse_move_mode(
      f.engine, "m",
      bindings({{"up", "u"}, {"down", "d"}, {"left", "l"}, {"right", "r"}, {"ok", "o"}, {"back", "o"}}));
  ASSERT_TRUE(ok_as_back);
  EXPECT_EQ(ok_as_back->back_button, "x");  // searched automatically
}

TEST(MouseMoveModeTest, LeavingWhileDraggingReleasesTheLeftButton) {
  EngineFixture f;
  use_mouse_library(f);
  Action toggle = Action::of_kind(ActionKind::MouseMove);
  UiNotifications notes;
  ASSERT_TRUE(perform_action(f.engine, "m", toggle, 0, f.backend, notes));
  ASSERT_TRUE(f.engine.mouse_move);
  // Marks the mode as dragging, so that leaving it must let go of the left button.
  f.engine.mouse_move->left_button_held = true;
  ASSERT_TRUE(perform_action(f.engine, "m", toggle, 0, f.backend, notes));
  EXPECT_FALSE(f.engine.mouse_move);
  // Leaving releases button code 0 and makes no other backend call, and each of the two toggles
  // adds one notification.
  EXPECT_THAT(f.backend.calls(), ElementsAre(FakeCall{"mouse_button", {"0", "false"}}));
  EXPECT_EQ(notes.size(), 2u);
}

// ---- Chat focus -----------------------------------------------------------------------------------

TEST(ChatFocusTargetTest, FrontApplicationChangeRequestsFocusForAKnownOrListedApplication) {
  EngineFixture f;
  f.engine.chat_focus.enabled = true;
  f.backend.answers().frontmost_bundle_id = "com.tencent.xinWeChat";
  refresh_front_app(f.engine, std::string("com.tencent.xinWeChat"), f.backend);
  EXPECT_EQ(f.backend.calls_of("request_chat_focus"),
            (std::vector<FakeCall>{{"request_chat_focus", {"com.tencent.xinWeChat", "<none>"}}}));

  f.backend.clear_calls();
  refresh_front_app(f.engine, std::string("com.tencent.xinWeChat"), f.backend);  // unchanged
  EXPECT_TRUE(f.backend.calls().empty());

  // A manual entry with a spec, listed under exe:foo.exe.
  ChatFocusAppEntry manual;
  manual.name = "exe:foo.exe";
  manual.mode = "manual";
  manual.spec = UiElementSpec{"Foo", "AXTextArea", "", "s1"};
  f.engine.chat_focus.apps["exe:foo.exe"] = manual;
  // The reported id has spaces and a different name, yet it matches the listed entry. The pick
  // uses the trimmed reported name with the entry's spec, and front_app is updated to that name.
  f.backend.answers().frontmost_bundle_id = " exe:foo-app.exe ";
  EXPECT_EQ(chat_focus_target(f.engine, false, false, f.backend),
            (ChatFocusPick{"exe:foo-app.exe", manual.spec}));
  EXPECT_EQ(f.engine.front_app, "exe:foo-app.exe");
  // With chat focus off, no pick is made unless both flags are true.
  f.engine.chat_focus.enabled = false;
  EXPECT_FALSE(chat_focus_target(f.engine, false, false, f.backend));
  EXPECT_FALSE(chat_focus_target(f.engine, true, false, f.backend));  // the remote's auto focus is off
  EXPECT_TRUE(chat_focus_target(f.engine, true, true, f.backend));
}

TEST(ChatFocusTargetTest, FrontApplicationInTheSystemsCaseKeepsItsName) {
  EngineFixture f;
  f.engine.chat_focus.enabled = true;
  ChatFocusAppEntry listed;
  listed.name = "exe:foo.exe";
  f.engine.chat_focus.apps["exe:foo.exe"] = listed;
  // The pick keeps the reported casing exe:Foo.exe even though the entry is stored lower-case.
  f.backend.answers().frontmost_bundle_id = "exe:Foo.exe";
  EXPECT_EQ(chat_focus_target(f.engine, false, false, f.backend),
            (ChatFocusPick{"exe:Foo.exe", std::nullopt}));
  f.backend.answers().frontmost_bundle_id = "com.Apple.Safari";  // browsers stay refused in any case
  f.engine.chat_focus.apps.clear();
  EXPECT_FALSE(chat_focus_target(f.engine, true, true, f.backend));
}

TEST(ChatFocusReloadTest, ReloadReplacesOrKeepsTheSettingsInForce) {
  test::ScratchDir dir;
  test::write_bytes(dir.path() / "chat-focus.json", "{broken");
  // Loading a broken file records chat_focus_load_error and leaves voice_auto_focus false.
  EngineState engine = load_engine_state(dir.path());
  ASSERT_TRUE(engine.chat_focus_load_error);
  EXPECT_FALSE(engine.chat_focus.voice_auto_focus);

  // Reloading the still-broken file fails and stores the same error text it returns.
  auto failed = reload_chat_focus_file(engine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(engine.chat_focus_load_error, failed.error());

  test::write_bytes(dir.path() / "chat-focus.json", R"({"enabled": true, "apps": {}})");
  // A valid file clears the error and applies enabled. It also sets voice_auto_focus, which the
  // file never mentions, and records the file's current revision.
  ASSERT_TRUE(reload_chat_focus_file(engine));
  EXPECT_FALSE(engine.chat_focus_load_error);
  EXPECT_TRUE(engine.chat_focus.enabled);
  EXPECT_TRUE(engine.chat_focus.voice_auto_focus);
  EXPECT_EQ(engine.revisions.chat_focus, chat_focus_revision(dir.path()).value());

  // enabled given as a string is rejected, and the settings already in force stay.
  test::write_bytes(dir.path() / "chat-focus.json", R"({"enabled": "yes", "apps": {}})");
  ASSERT_FALSE(reload_chat_focus_file(engine));
  EXPECT_TRUE(engine.chat_focus.enabled);  // kept

  // In a directory that does not exist, the reload succeeds and the revision reads "missing".
  EngineState missing = load_engine_state(dir.path() / "absent");
  ASSERT_TRUE(reload_chat_focus_file(missing));
  EXPECT_EQ(missing.revisions.chat_focus, "missing");
}

TEST(ChatFocusTargetTest, UnreadableSettingsLeaveTheFileAndKeepTheMessage) {
  test::ScratchDir dir;
  test::write_bytes(dir.path() / "chat-focus.json", "{broken");
  EngineState engine = load_engine_state(dir.path());
  ASSERT_TRUE(engine.chat_focus_load_error);
  // The message begins with a fixed prefix and goes on with the reason.
  EXPECT_THAT(*engine.chat_focus_load_error,
              ::testing::StartsWith("读取 chat-focus.json 失败（已保护原文件未被覆盖）："));
  // The broken bytes are still on disk, so loading did not write over them.
  EXPECT_EQ(test::read_bytes(dir.path() / "chat-focus.json"), std::optional<std::string>("{broken"));
}

}  // namespace
}  // namespace zx
