#pragma once

// The press-gesture machine: per button, which of its single, double and long actions a sequence of
// presses and releases means, and when. Pure: it reads only its state, the event and the time, and
// never calls the backend. The engine carries out the outputs (run_press_output, press_output.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/library.hpp"

namespace zx {

inline constexpr std::uint64_t kLongPressMs = 550;
inline constexpr std::uint64_t kRepeatSingleLongPressMs = 360;  // when the long action is repeat_single
inline constexpr std::uint64_t kDoublePressWindowMs = 280;      // after the first release
inline constexpr std::uint64_t kAutoRepeatIntervalMs = 80;
inline constexpr std::uint64_t kAutoRepeatLimitMs = 60000;

// a + b, stopping at the largest value instead of wrapping.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

struct KeyPressState {
  std::optional<std::uint64_t> double_deadline_ms;  // end of the window for a second press
  std::optional<std::uint64_t> long_deadline_ms;    // when a held press becomes a long press
  Action tap_action;
  Action double_action;
  Action long_action;
  std::optional<Action> held_action;  // a hold or long-pressed cheat sheet in force until release
  bool down = false;
  bool double_pending = false;  // released once, waiting for a second press
  bool consumed = false;        // this press already fired; its release fires nothing
  bool fired_long = false;
  bool repeat_running = false;
  bool operator==(const KeyPressState&) const = default;
};

struct PressOutput {
  enum class Kind : std::uint8_t { Fire = 0, Release = 1, StartRepeat = 2, StopRepeat = 3 };
  Kind kind = Kind::Fire;
  Action action;  // none for StopRepeat

  static PressOutput fire(Action a) { return {Kind::Fire, std::move(a)}; }
  static PressOutput release(Action a) { return {Kind::Release, std::move(a)}; }
  static PressOutput start_repeat(Action a) { return {Kind::StartRepeat, std::move(a)}; }
  static PressOutput stop_repeat() { return {Kind::StopRepeat, Action::none()}; }
  bool operator==(const PressOutput&) const = default;
};

using PressOutputs = std::vector<PressOutput>;

// The one running auto-repeat of the engine.
struct RepeatState {
  std::string key;  // button id
  Action action;
  std::uint64_t next_at_ms = 0;
  std::uint64_t stop_at_ms = 0;
  bool operator==(const RepeatState&) const = default;
};

using KeyStates = std::unordered_map<std::string, KeyPressState>;

bool key_state_idle(const KeyPressState& state);

void push_gesture_action(KeyPressState& state, Action action, PressOutputs& outputs);
void flush_held_action(KeyPressState& state, PressOutputs& outputs);

PressOutputs feed_button_gesture(KeyPressState& state, bool pressed, std::uint64_t now_ms);
// Outputs of the deadlines that have passed: the long deadline first, then the double window.
PressOutputs tick_button_gesture(KeyPressState& state, std::uint64_t now_ms);
// The outputs still due (release of a held action, end of an auto-repeat); leaves the state idle.
PressOutputs reset_button_gesture(KeyPressState& state);

// The button's state, created idle with copies of the three actions when it has none.
KeyPressState& insert_key_state(KeyStates& states, const std::string& button_id, const Action& tap,
                                const Action& double_action, const Action& long_action);
// True when a state exists, is idle, and was made for other actions: it is stale and gets replaced.
bool key_state_is_idle(const KeyPressState* state, const Action& tap, const Action& double_action,
                       const Action& long_action);

// The button with the single, double and long actions the app layer gives it.
Button resolve_layer_button(const Button& button, const AppLayer* layer);

bool is_repeatable_action(const Action& action);

}  // namespace zx
