/*
 * Drives the per-button gesture machine with scripted timelines of presses, releases and clock
 * ticks, and checks the outputs each step returns. It also covers deadline saturation, reset,
 * reuse of key states by button id, layer overrides and which actions may repeat. Each timeline
 * loads its tap, double and long actions into a fresh KeyPressState, so no state carries over
 * between cases, and the state must end idle. The timings encode the rules: a long press is due at
 * 550 ms, a single with a double configured waits 280 ms after release, and repeat starts at 360
 * ms.
 */
#include "engine/press_gesture.hpp"

#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::common;
using engine_test::hold;
using engine_test::shortcut;
using Kind = PressOutput::Kind;

// One step of a timeline: a press, a release or a tick at a time, and the outputs expected from it.
struct Step {
  // at is a millisecond timestamp on one clock shared by every step of a timeline. expected is
  // compared as a whole, so both the order and the count of outputs matter.
  enum Op { Press, Release, Tick } op;
  std::uint64_t at;
  PressOutputs expected;
};

// One scripted case: the three actions loaded into a fresh KeyPressState, then the steps run
// against it in order. Action::none() leaves that gesture unconfigured.
struct Timeline {
  const char* name;
  Action tap;
  Action twice;
  Action long_press;
  std::vector<Step> steps;
};

// Routes each step to the matching engine entry point, so every timeline is plain data.
PressOutputs run_step(KeyPressState& state, const Step& step) {
  switch (step.op) {
    case Step::Press:
      return feed_button_gesture(state, true, step.at);
    case Step::Release:
      return feed_button_gesture(state, false, step.at);
    case Step::Tick:
      return tick_button_gesture(state, step.at);
  }
  // Reached only for an op value outside the enum, and it yields no outputs.
  return {};
}

Action cheat_sheet() {
  return Action::of_kind(ActionKind::CheatSheet);
}

TEST(PressGesture, Timelines) {
  const Action a = shortcut({"a"});
  const Action b = shortcut({"b"});
  const Action held = hold({"cmd"});
  const Action repeat = Action::of_kind(ActionKind::RepeatSingle);
  const Action not_repeatable = Action::of_kind(ActionKind::MinimizeWindow);
  // Worked timings: with a double set, a release at 100 plus the 280 ms window makes the single
  // due at 380, so the tick at 379 yields nothing. Without a double the single fires on the
  // release itself, and a release at 549 still counts as a tap because the long deadline is 550. A
  // second press at 379 fires the double at once and swallows the later release.
  const std::vector<Timeline> timelines = {
      {"single only fires on release",
       a,
       Action::none(),
       Action::none(),
       {{Step::Press, 0, {}}, {Step::Tick, 549, {}}, {Step::Release, 549, {PressOutput::fire(a)}}}},
      {"single waits for the double window",
       a,
       b,
       Action::none(),
       {{Step::Press, 0, {}},
        {Step::Release, 100, {}},
        {Step::Tick, 379, {}},
        {Step::Tick, 380, {PressOutput::fire(a)}}}},
      {"second press inside the window fires the double at once; its release nothing",
       a,
       b,
       Action::none(),
       {{Step::Press, 0, {}},
        {Step::Release, 100, {}},
        {Step::Press, 379, {PressOutput::fire(b)}},
        {Step::Tick, 1000, {}},
        {Step::Release, 1100, {}}}},
      {"long press without a long action fires nothing then or on release",
       a,
       Action::none(),
       Action::none(),
       {{Step::Press, 0, {}}, {Step::Tick, 550, {}}, {Step::Release, 600, {}}}},
      {"a long-pressed hold stays until release",
       a,
       Action::none(),
       held,
       {{Step::Press, 0, {}},
        {Step::Tick, 550, {PressOutput::fire(held)}},
        {Step::Release, 900, {PressOutput::release(held)}}}},
      {"a tapped hold is released right after it fires",
       held,
       Action::none(),
       Action::none(),
       {{Step::Press, 0, {}}, {Step::Release, 100, {PressOutput::fire(held), PressOutput::release(held)}}}},
      {"a long-pressed cheat sheet closes on release",
       a,
       Action::none(),
       cheat_sheet(),
       {{Step::Press, 0, {}},
        {Step::Tick, 550, {PressOutput::fire(cheat_sheet())}},
        {Step::Release, 700, {PressOutput::release(cheat_sheet())}}}},
      {"a tapped cheat sheet stays open",
       cheat_sheet(),
       Action::none(),
       Action::none(),
       {{Step::Press, 0, {}}, {Step::Release, 100, {PressOutput::fire(cheat_sheet())}}}},
      {"repeat_single starts at 360 and stops on release",
       a,
       Action::none(),
       repeat,
       {{Step::Press, 0, {}},
        {Step::Tick, 359, {}},
        {Step::Tick, 360, {PressOutput::start_repeat(a)}},
        {Step::Release, 800, {PressOutput::stop_repeat()}}}},
      {"repeat_single hands a non-repeatable action to the runner, which ignores it",
       not_repeatable,
       Action::none(),
       repeat,
       {{Step::Press, 0, {}},
        {Step::Tick, 360, {PressOutput::start_repeat(not_repeatable)}},
        {Step::Release, 800, {PressOutput::stop_repeat()}}}},
      {"a repeated press report while down changes nothing",
       a,
       Action::none(),
       Action::none(),
       {{Step::Press, 0, {}},
        {Step::Press, 50, {}},
        {Step::Press, 100, {}},
        {Step::Release, 200, {PressOutput::fire(a)}}}},
      {"a release without a press is ignored", a, Action::none(), Action::none(), {{Step::Release, 10, {}}}},
  };
  for (const Timeline& timeline : timelines) {
    SCOPED_TRACE(timeline.name);
    KeyPressState state;
    state.tap_action = timeline.tap;
    state.double_action = timeline.twice;
    state.long_action = timeline.long_press;
    for (const Step& step : timeline.steps) {
      // Adds the step's timestamp to any failure, so the broken step can be found.
      SCOPED_TRACE(step.at);
      EXPECT_EQ(run_step(state, step), step.expected);
    }
    // Every timeline must leave the state idle, the stray-release case included, so the state is
    // ready for the next press.
    EXPECT_TRUE(key_state_idle(state));
  }
}

// Adding the long-press delay to a press near UINT64_MAX would overflow. The deadline is expected
// to clamp at UINT64_MAX instead of wrapping to a small value that would already be due.
TEST(PressGesture, DeadlinesSaturateAtTheEndOfTime) {
  KeyPressState state;
  state.tap_action = shortcut({"a"});
  feed_button_gesture(state, true, UINT64_MAX - 10);
  EXPECT_EQ(state.long_deadline_ms, UINT64_MAX);
}

// With a long-pressed hold active, reset must return the release it still owes so the key is not
// left down. A second reset finds nothing to return.
TEST(PressGesture, ResetGivesWhatIsStillDueAndLeavesTheStateIdle) {
  const Action held = hold({"shift"});
  KeyPressState state;
  state.long_action = held;
  feed_button_gesture(state, true, 0);
  tick_button_gesture(state, 550);
  EXPECT_EQ(reset_button_gesture(state), PressOutputs{PressOutput::release(held)});
  EXPECT_TRUE(key_state_idle(state));
  EXPECT_TRUE(reset_button_gesture(state).empty());
}

// insert_key_state returns the existing entry for a known id and keeps its actions.
// key_state_is_idle is true here only for an idle state built for different actions than those
// passed; matching actions, a null pointer or a press in progress all give false.
TEST(PressGesture, StaleIdleStatesAreThoseMadeForOtherActions) {
  KeyStates states;
  const Action a = shortcut({"a"});
  KeyPressState& state = insert_key_state(states, "btn", a, Action::none(), Action::none());
  EXPECT_EQ(&insert_key_state(states, "btn", shortcut({"z"}), Action::none(), Action::none()), &state);
  EXPECT_EQ(state.tap_action, a) << "an existing state keeps its actions";
  EXPECT_FALSE(key_state_is_idle(&state, a, Action::none(), Action::none()));
  EXPECT_TRUE(key_state_is_idle(&state, shortcut({"b"}), Action::none(), Action::none()));
  EXPECT_FALSE(key_state_is_idle(nullptr, a, Action::none(), Action::none()));
  feed_button_gesture(state, true, 0);
  EXPECT_FALSE(key_state_is_idle(&state, shortcut({"b"}), Action::none(), Action::none()))
      << "busy is not stale";
}

// An override replaces only the gesture it names. A Mouse action set as the single also clears the
// double and long actions. A null layer returns the base button unchanged, and so does the layer
// for the button with id tv-power, even when the layer names it.
TEST(PressGesture, LayerOverridesReplaceTheNamedGestures) {
  Button base = engine_test::button("btn", "hid:7:4", shortcut({"a"}), shortcut({"b"}), shortcut({"c"}));
  AppLayer layer;
  layer.overrides["btn"][OverrideGesture::Double] = shortcut({"x"});
  Button resolved = resolve_layer_button(base, &layer);
  EXPECT_EQ(resolved.action, shortcut({"a"}));
  EXPECT_EQ(resolved.double_action, shortcut({"x"}));
  EXPECT_EQ(resolved.long_action, shortcut({"c"}));

  Action mouse = Action::of_kind(ActionKind::Mouse);
  mouse.mouse_button = MouseTarget::Right;
  layer.overrides["btn"][OverrideGesture::Single] = mouse;
  resolved = resolve_layer_button(base, &layer);
  EXPECT_EQ(resolved.action, mouse);
  EXPECT_EQ(resolved.double_action, Action::none()) << "a mouse button takes no gestures";
  EXPECT_EQ(resolved.long_action, Action::none());

  EXPECT_EQ(resolve_layer_button(base, nullptr), base);
  Button power = base;
  power.id = "tv-power";
  layer.overrides["tv-power"][OverrideGesture::Single] = shortcut({"q"});
  EXPECT_EQ(resolve_layer_button(power, &layer), power) << "the fixed buttons ignore every layer";
}

// Pins which actions repeat_single may repeat. For Common actions the answer depends on the
// target, as volume_up and mute show.
TEST(PressGesture, RepeatableActions) {
  const std::vector<std::pair<Action, bool>> cases = {
      {shortcut({"a"}), true},
      {Action::of_kind(ActionKind::Text), true},
      {Action::of_kind(ActionKind::UiElement), true},
      {Action::of_kind(ActionKind::AppMenu), true},
      {Action::of_kind(ActionKind::MacShortcut), true},
      {common("volume_up"), true},
      {common("undo"), true},
      {common("win_desktop_right"), true},
      {common("mute"), false},
      {Action::of_kind(ActionKind::Hold), false},
      {Action::of_kind(ActionKind::Grid), false},
      {Action::none(), false},
  };
  for (const auto& [action, repeatable] : cases) {
    EXPECT_EQ(is_repeatable_action(action), repeatable) << action_kind_name(action) << " " << action.target;
  }
}

}  // namespace
}  // namespace zx
