/*
 * Turns each button's presses, releases and passing time into outputs that fire an action, release
 * a held one, or start or stop an auto-repeat. feed_button_gesture handles the edges and sets the
 * long and double deadlines, tick_button_gesture acts on deadlines that have passed, and both emit
 * through push_gesture_action and flush_held_action, which produce the Release of a held action
 * and the StopRepeat of a running repeat.
 */
#include "engine/press_gesture.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/key_ids.hpp"

namespace zx {
namespace {

// Ends the gesture but keeps the three actions, so the state can take the next press at once.
void clear_gesture(KeyPressState& state) {
  state.double_deadline_ms.reset();
  state.long_deadline_ms.reset();
  state.down = false;
  state.double_pending = false;
  state.consumed = false;
  state.fired_long = false;
  state.repeat_running = false;
}

bool is_kind(const Action& action, ActionKind kind) {
  return action.kind == kind;
}

// The single tap completes: release what is held, start afresh, fire the tap action.
void fire_tap(KeyPressState& state, PressOutputs& outputs) {
  // Copied rather than moved so the stored tap action stays for later presses; flushing first puts
  // the Release of any held action before the tap's Fire.
  Action tap = state.tap_action;
  flush_held_action(state, outputs);
  clear_gesture(state);
  push_gesture_action(state, std::move(tap), outputs);
}

}  // namespace

bool key_state_idle(const KeyPressState& state) {
  return !state.down && !state.double_pending && !state.repeat_running && !state.held_action &&
         !state.double_deadline_ms && !state.long_deadline_ms;
}

void push_gesture_action(KeyPressState& state, Action action, PressOutputs& outputs) {
  // A hold action in hold mode, or a cheat sheet opened by a long press, stays in force until the
  // button is released.
  const bool held = (is_kind(action, ActionKind::Hold) && action.mode == HoldMode::Hold) ||
                    (is_kind(action, ActionKind::CheatSheet) && state.fired_long);
  if (held) state.held_action = action;
  outputs.push_back(PressOutput::fire(std::move(action)));
  // A hold completed by a release has no button left to keep it down.
  if (held && !state.down) flush_held_action(state, outputs);
}

void flush_held_action(KeyPressState& state, PressOutputs& outputs) {
  if (state.held_action) {
    outputs.push_back(PressOutput::release(std::move(*state.held_action)));
    state.held_action.reset();
  }
  if (state.repeat_running) {
    state.repeat_running = false;
    outputs.push_back(PressOutput::stop_repeat());
  }
}

PressOutputs feed_button_gesture(KeyPressState& state, bool pressed, std::uint64_t now_ms) {
  PressOutputs outputs;
  if (pressed) {
    // Second press inside the double window: the double action fires now, and consumed makes this
    // press's release fire nothing; a hold-mode double stays held until that release.
    if (state.double_pending) {
      // The double action fires on the second press, not on its release.
      Action second = state.double_action;
      flush_held_action(state, outputs);
      clear_gesture(state);
      state.down = true;
      state.consumed = true;
      push_gesture_action(state, std::move(second), outputs);
    } else if (!state.down) {
      state.down = true;
      const std::uint64_t delay =
          is_kind(state.long_action, ActionKind::RepeatSingle) ? kRepeatSingleLongPressMs : kLongPressMs;
      state.long_deadline_ms = saturating_add(now_ms, delay);
    }
    return outputs;
  }
  // A release without a press is ignored.
  if (!state.down) return outputs;
  state.down = false;
  flush_held_action(state, outputs);
  state.long_deadline_ms.reset();
  if (state.consumed) {
    flush_held_action(state, outputs);
    clear_gesture(state);
  } else if (is_kind(state.double_action, ActionKind::None)) {
    fire_tap(state, outputs);
  } else {
    state.double_pending = true;
    state.double_deadline_ms = saturating_add(now_ms, kDoublePressWindowMs);
  }
  return outputs;
}

PressOutputs tick_button_gesture(KeyPressState& state, std::uint64_t now_ms) {
  PressOutputs outputs;
  // The long deadline exists only while the button is down; passing it consumes the press and
  // drops any double window, so the double branch below cannot fire in the same tick.
  if (state.long_deadline_ms && now_ms >= *state.long_deadline_ms) {
    state.long_deadline_ms.reset();
    state.double_deadline_ms.reset();
    state.double_pending = false;
    state.consumed = true;
    switch (state.long_action.kind) {
      case ActionKind::None:
        break;  // the press is used up; its release fires no tap either
      case ActionKind::RepeatSingle:
        // Repeat-single repeats the tap action, and only when the button has one.
        if (!is_kind(state.tap_action, ActionKind::None)) {
          state.repeat_running = true;
          outputs.push_back(PressOutput::start_repeat(state.tap_action));
        }
        break;
      default:
        state.fired_long = true;
        push_gesture_action(state, state.long_action, outputs);
        break;
    }
  }
  // The double window ran out with no second press, so the single tap fires now.
  if (state.double_deadline_ms && now_ms >= *state.double_deadline_ms) {
    state.double_deadline_ms.reset();
    fire_tap(state, outputs);
  }
  return outputs;
}

PressOutputs reset_button_gesture(KeyPressState& state) {
  PressOutputs outputs;
  flush_held_action(state, outputs);
  clear_gesture(state);
  return outputs;
}

KeyPressState& insert_key_state(KeyStates& states, const std::string& button_id, const Action& tap,
                                const Action& double_action, const Action& long_action) {
  // An existing state keeps the actions it was made with; key_state_is_idle tells when it has
  // become stale.
  auto [it, inserted] = states.try_emplace(button_id);
  if (inserted) {
    it->second.tap_action = tap;
    it->second.double_action = double_action;
    it->second.long_action = long_action;
  }
  return it->second;
}

bool key_state_is_idle(const KeyPressState* state, const Action& tap, const Action& double_action,
                       const Action& long_action) {
  // A missing or busy state is never called stale; an idle one is stale when any of its three
  // actions differs.
  if (state == nullptr || !key_state_idle(*state)) return false;
  return !(state->tap_action == tap && state->double_action == double_action &&
           state->long_action == long_action);
}

Button resolve_layer_button(const Button& button, const AppLayer* layer) {
  // Only rebindable roles take layer overrides, looked up by button id; a single override replaces
  // the action.
  if (layer == nullptr || !is_rebindable_role(button.id)) return button;
  const auto entry = layer->overrides.find(button.id);
  if (entry == layer->overrides.end()) return button;
  const GestureOverrides& gestures = entry->second;
  Button resolved = button;
  if (auto single = gestures.find(OverrideGesture::Single); single != gestures.end()) {
    resolved.action = single->second;
  }
  if (resolved.action.kind == ActionKind::Mouse) {
    // A mouse button acts on press and release and takes no gestures.
    resolved.double_action = Action::none();
    resolved.long_action = Action::none();
    return resolved;
  }
  if (auto d = gestures.find(OverrideGesture::Double); d != gestures.end())
    resolved.double_action = d->second;
  if (auto l = gestures.find(OverrideGesture::Long); l != gestures.end()) resolved.long_action = l->second;
  return resolved;
}

bool is_repeatable_action(const Action& action) {
  static constexpr std::array<std::string_view, 17> kRepeatableCommonTargets{
      "scroll_up",  "scroll_down",  "page_up",          "page_down",
      "volume_up",  "volume_down",  "previous_track",   "next_track",
      "next_tab",   "previous_tab", "next_window",      "previous_window",
      "space_left", "space_right",  "win_desktop_left", "win_desktop_right",
      "undo"};
  // Common actions repeat only for the listed targets; kinds not named here never repeat.
  switch (action.kind) {
    case ActionKind::Shortcut:
    case ActionKind::Text:
    case ActionKind::UiElement:
    case ActionKind::AppMenu:
    case ActionKind::MacShortcut:
      return true;
    case ActionKind::Common:
      return std::ranges::find(kRepeatableCommonTargets, action.target) != kRepeatableCommonTargets.end();
    default:
      return false;
  }
}

}  // namespace zx
