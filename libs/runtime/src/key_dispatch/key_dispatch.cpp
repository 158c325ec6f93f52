/*
 * Routes one key press or release to whatever should act on it. find_button picks the active
 * profile's button for the key id, with the front application's layer applied.
 * dispatch_overlay_button then reports the key and tries each stage in a fixed order: what the
 * button holds down on release, cancelling a running macro, an open overlay, mouse-move mode, the
 * voice key, mouse actions, gesture-free buttons, and finally the gesture machine. The first stage
 * that takes the key ends dispatch. All stages read and change the shared EngineState and report
 * to the UI through the notifications list.
 */
#include "key_dispatch/key_dispatch.hpp"

#include <algorithm>
#include <array>

#include "backend/platform_backend.hpp"
#include "engine/action_execution.hpp"
#include "engine/active_remote.hpp"
#include "engine/app_identity.hpp"
#include "engine/chat_focus_target.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/input_events.hpp"
#include "engine/mouse_move_entry.hpp"
#include "engine/overlay_command.hpp"
#include "engine/press_output.hpp"
#include "engine/voice_outputs.hpp"
#include "model/key_ids.hpp"
#include "ninekey/nine_key_state.hpp"
#include "ninekey/pad_controls.hpp"
#include "remote_voice/remote_voice_events.hpp"
#include "voice_take/voice_take.hpp"

namespace zx {
namespace {

// Single-key shortcuts on these keys repeat while held (see repeats_while_held).
constexpr std::array<std::string_view, 8> kHeldRepeatKeys = {"up",     "down",     "left",   "right",
                                                             "pageup", "pagedown", "delete", "backspace"};
// Common-action targets that repeat while held.
constexpr std::array<std::string_view, 6> kHeldRepeatTargets = {"page_up",     "page_down", "scroll_up",
                                                                "scroll_down", "volume_up", "volume_down"};

// Result of find_button; `remote` points into the engine's library, which is why the voice path
// copies it before use.
struct FoundButton {
  const Remote* remote = nullptr;
  // Set only when the front application's layer overrides this button's id, not merely when a
  // layer exists.
  Button button;  // with the front application's layer applied
  std::optional<std::string> layer_name;
};

// A button with no double action, and a long action that is none, RepeatSingle or HoldSingle, can
// act on press without waiting to tell a tap from a double or long press; act_at_once handles
// those two long kinds itself.
bool needs_no_gestures(const Button& button) {
  const ActionKind long_kind = button.long_action.kind;
  return button.double_action.kind == ActionKind::None &&
         (long_kind == ActionKind::None || long_kind == ActionKind::RepeatSingle ||
          long_kind == ActionKind::HoldSingle);
}

std::optional<FoundButton> find_button(const EngineState& engine, std::string_view key_id) {
  const auto active = active_remote_and_profile(engine);
  if (!active) return std::nullopt;
  const Remote& remote = *active->remote;
  const Profile& profile = *active->profile;
  const Button* button = nullptr;
  // The first button whose trigger matches wins, so the order of profile.buttons settles
  // duplicates.
  for (const Button& candidate : profile.buttons) {
    if (button_has_trigger(candidate, key_id)) {
      button = &candidate;
      break;
    }
  }
  if (button == nullptr) {
    // A voice button recorded without a trigger still works with the receiver.
    if (!active_remote_has_receiver(engine) || key_id != kReceiverVoiceKey) return std::nullopt;
    // Only the first voice-role button with an empty trigger is taken.
    for (const Button& candidate : profile.buttons) {
      if (candidate.role == "voice" && candidate.trigger.empty()) {
        button = &candidate;
        break;
      }
    }
    if (button == nullptr) return std::nullopt;
  }
  // These two ids are never dispatched here: the caller returns Unchanged without even a
  // KeyPressed notification.
  if (button->id == "tv-tv" || button->id == "tv-power") return std::nullopt;
  // The remote's voice settings decide whether app layers apply; a null layer leaves the button as
  // stored.
  const AppLayer* layer = front_app_layer(engine, remote.voice.app_layers_enabled, profile.app_layers);
  FoundButton found{&remote, resolve_layer_button(*button, layer), std::nullopt};
  if (layer != nullptr && layer->overrides.contains(button->id)) found.layer_name = layer->name;
  return found;
}

bool is_voice_button(const Button& button) {
  return button.action.kind == ActionKind::Voice ||
         (button.role == "voice" && button.action.kind == ActionKind::None);
}

void error_toast(std::string message, UiNotifications& notifications) {
  notifications.push_back(ToastNote{std::move(message), true});
}

void release_held_keys(EngineState& engine, const std::string& id, const PlatformBackend& backend) {
  // Extracting removes the entry before letting go, so a second release finds nothing; the
  // backend's result is ignored.
  if (auto held = engine.held_keys.extract(id)) (void)backend.hold_key_combo(held.mapped().keys, false);
}

// Step 6: what this button holds down. True when the release ends here.
bool release_button(EngineState& engine, const Button& button, std::uint64_t now_ms,
                    const PlatformBackend& backend, UiNotifications& notifications) {
  const std::string& id = button.id;
  bool released = false;
  // Each thing the button holds is let go in turn; several can end on one release, and the gesture
  // branch below still runs after them.
  if (engine.repeat && engine.repeat->key == id) {
    engine.repeat.reset();
    released = true;
  }
  if (auto mouse = engine.held_mouse_buttons.extract(id)) {
    (void)backend.mouse_button(mouse.mapped().button, false);
    released = true;
  }
  if (engine.release_on_up.erase(id) > 0) {
    release_held_keys(engine, id, backend);
    released = true;
  }
  // Only a key whose gesture state is down feeds the release into the gesture machine, and that
  // alone makes the release end here.
  if (auto state = engine.key_states.find(id); state != engine.key_states.end() && state->second.down) {
    feed_and_run_gesture(engine, id, false, now_ms, backend, notifications);
    // The entry is looked up again rather than reusing `state` after feed_and_run_gesture has run.
    auto after = engine.key_states.find(id);
    // The state is kept while the machine still waits for a double or long press, so that
    // detection can finish.
    if (after != engine.key_states.end() &&
        (needs_no_gestures(button) ||
         key_state_is_idle(&after->second, button.action, button.double_action, button.long_action))) {
      engine.key_states.erase(after);
    }
    return true;
  }
  if (released) return true;
  // Otherwise, in mouse-move mode, releasing a direction or the ok button ends that motion or the
  // left-button hold.
  if (!engine.mouse_move) return false;
  MouseMoveMode& mode = *engine.mouse_move;
  bool cleared = false;
  const auto clear = [&](bool& flag) {
    if (!flag) return;
    flag = false;
    cleared = true;
  };
  if (id == mode.up_button) clear(mode.moving_up);
  if (id == mode.down_button) clear(mode.moving_down);
  if (id == mode.left_button) clear(mode.moving_left);
  if (id == mode.right_button) clear(mode.moving_right);
  if (id == mode.ok_button && mode.left_button_held) {
    mode.left_button_held = false;
    cleared = true;
    if (auto done = backend.mouse_button(MouseButton::Left, false); !done)
      error_toast(std::move(done.error()), notifications);
  }
  if (!cleared) return false;
  // Once no direction remains, the carry values are zeroed so the next motion starts from none.
  if (!mode.moving_up && !mode.moving_down && !mode.moving_left && !mode.moving_right) {
    mode.carry_x = 0.0;
    mode.carry_y = 0.0;
  }
  notifications.push_back(build_hud_snapshot(engine));
  return true;
}

// The grid is nine cells, numbered 0 to 8 row by row. Digits 1–9 pick a cell directly ('5' picks
// index 4), ok picks the selected cell, and the arrows wrap within the grid.
OverlayCommand grid_key(EngineState& engine, GridOverlay& grid, const Button& button) {
  const std::string name = button_pad_name(button).value_or("");
  const auto choose = [&](std::size_t index) -> OverlayCommand {
    // An out-of-range or empty cell does nothing and leaves the grid open; a real choice closes
    // the overlay before handing back its action.
    if (index >= grid.cells.size() || grid.cells[index].action.kind == ActionKind::None)
      return OverlayNothing{};
    Action action = grid.cells[index].action;
    engine.overlay = IdleOverlay{};
    return OverlayAction{std::move(action)};
  };
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '9')
    return choose(static_cast<std::size_t>(name[0] - '1'));
  // `row` is the index of the selected row's first cell: selected 5 gives row 3 and column 2.
  const std::size_t row = grid.selected / 3 * 3;
  const std::size_t column = grid.selected % 3;
  if (name == "ok") return choose(grid.selected);
  // +6 mod 9 moves up one row with wrap: 1 becomes 7, and +3 moves down (7 becomes 1).
  if (name == "up") grid.selected = (grid.selected + 6) % 9;
  if (name == "down") grid.selected = (grid.selected + 3) % 9;
  // +2 mod 3 moves left within the row: selected 3 (column 0) becomes 5, and right from 5 gives 3.
  if (name == "left") grid.selected = row + (column + 2) % 3;
  if (name == "right") grid.selected = row + (column + 1) % 3;
  if (name == "back") engine.overlay = IdleOverlay{};
  return OverlayNothing{};
}

OverlayCommand switcher_key(EngineState& engine, AppSwitcherOverlay& switcher, const Button& button,
                            std::uint64_t now_ms) {
  // Every key into the switcher records the time of the last step.
  switcher.last_step_at_ms = now_ms;
  const std::string name = button_pad_name(button).value_or("");
  // The switcher's own button, right and down step forward, while left and up step back. Back
  // cancels and any other key commits; both close the overlay.
  if (button.id == switcher.button_id || name == "right" || name == "down") return SwitcherStep{true};
  if (name == "left" || name == "up") return SwitcherStep{false};
  const bool cancel = name == "back";
  engine.overlay = IdleOverlay{};
  if (cancel) return SwitcherCancel{};
  return SwitcherCommit{};
}

// Step 8: an open overlay that takes keys. None when the overlay takes no key.
std::optional<OverlayCommand> overlay_key(EngineState& engine, const Button& button, bool pressed,
                                          std::uint64_t now_ms) {
  // The nine-key pad sees presses and releases alike and decides for itself whether to close or
  // type text.
  if (auto* pad = std::get_if<NineKeyState>(&engine.overlay)) {
    const NineKeyEffect effect =
        nine_key_take_key(*pad, engine.pinyin_dictionary.get(), button, pressed, now_ms);
    if (effect.kind == NineKeyEffect::Kind::Close) engine.overlay = IdleOverlay{};
    if (effect.kind == NineKeyEffect::Kind::TypeText) return OverlayTypeText{effect.text};
    return OverlayNothing{};
  }
  const bool takes_keys = std::holds_alternative<GridOverlay>(engine.overlay) ||
                          std::holds_alternative<CheatSheetOverlay>(engine.overlay) ||
                          std::holds_alternative<AppSwitcherOverlay>(engine.overlay);
  if (!takes_keys) return std::nullopt;
  // Releases into the grid, switcher or cheat sheet are swallowed. The only exception is a release
  // of a button whose long action is CheatSheet, which closes the cheat sheet.
  if (!pressed) {
    if (std::holds_alternative<CheatSheetOverlay>(engine.overlay) &&
        button.long_action.kind == ActionKind::CheatSheet) {
      engine.overlay = IdleOverlay{};
    }
    return OverlayNothing{};
  }
  if (auto* grid = std::get_if<GridOverlay>(&engine.overlay)) return grid_key(engine, *grid, button);
  if (auto* switcher = std::get_if<AppSwitcherOverlay>(&engine.overlay))
    return switcher_key(engine, *switcher, button, now_ms);
  engine.overlay = IdleOverlay{};  // the cheat sheet: any key closes it
  return OverlayNothing{};
}

// Step 9. True when mouse-move mode took the key.
bool mouse_move_key(EngineState& engine, const Button& button, bool pressed, std::uint64_t now_ms,
                    const PlatformBackend& backend, UiNotifications& notifications) {
  if (!engine.mouse_move) return false;
  MouseMoveMode& mode = *engine.mouse_move;
  const std::string& id = button.id;
  // References into `mode`, so setting `moving` below changes the mode itself.
  struct Direction {
    const std::string& button;
    bool& moving;
    std::int32_t dx;
    std::int32_t dy;
  };
  // kMouseMoveStepPx is 8, so pressing up moves the pointer by (0, -8) at once.
  const std::int32_t step = static_cast<std::int32_t>(kMouseMoveStepPx);
  const std::array<Direction, 4> directions = {{{mode.up_button, mode.moving_up, 0, -step},
                                                {mode.down_button, mode.moving_down, 0, step},
                                                {mode.left_button, mode.moving_left, -step, 0},
                                                {mode.right_button, mode.moving_right, step, 0}}};
  for (const Direction& direction : directions) {
    if (id != direction.button) continue;
    // A release, or a press of a direction already moving, is taken without acting; release_button
    // has already cleared the flag on key-up.
    if (!pressed || direction.moving) return true;
    // Only the first direction to start resets the timing and carry; adding a second direction
    // keeps the running motion.
    if (!mode.moving_up && !mode.moving_down && !mode.moving_left && !mode.moving_right) {
      mode.held_since_ms = now_ms;
      mode.last_motion_ms = now_ms;
      mode.carry_x = 0.0;
      mode.carry_y = 0.0;
    }
    direction.moving = true;
    if (auto moved = backend.move_mouse_by(direction.dx, direction.dy); !moved)
      error_toast(std::move(moved.error()), notifications);
    notifications.push_back(build_hud_snapshot(engine));
    return true;
  }
  // Ok presses the left mouse button, and release_button lets it go.
  if (id == mode.ok_button) {
    if (!pressed || mode.left_button_held) return true;
    mode.left_button_held = true;
    if (auto down = backend.mouse_button(MouseButton::Left, true); !down)
      error_toast(std::move(down.error()), notifications);
    notifications.push_back(build_hud_snapshot(engine));
    return true;
  }
  if (id == mode.opener_button) {
    if (pressed) exit_mouse_move_mode(engine, backend, notifications);
    return true;
  }
  // The back button's gesture state is dropped before leaving the mode.
  if (mode.back_button && id == *mode.back_button) {
    if (pressed) {
      engine.key_states.erase(id);
      exit_mouse_move_mode(engine, backend, notifications);
    }
    return true;
  }
  // Every other key falls through to normal dispatch while mouse-move mode stays on.
  return false;
}

std::optional<ChatFocusRequest> voice_focus_request(EngineState& engine, bool auto_focus,
                                                    const PlatformBackend& backend) {
  // The pick becomes a chat-focus request; no pick gives none.
  auto pick = chat_focus_target(engine, true, auto_focus, backend);
  if (!pick) return std::nullopt;
  return ChatFocusRequest{std::move(pick->application), std::move(pick->input)};
}

// Step 10: the voice key.
VoiceCapture voice_key(EngineState& engine, const Remote& active, std::string_view key_id, bool pressed,
                       std::uint64_t now_ms, const PlatformBackend& backend, UiNotifications& notifications) {
  const VoiceConfig config = active.voice;
  const bool has_protocol = active.voice_protocol.has_value();
  // An empty output device name means no device is named.
  const std::optional<std::string> output =
      config.output_device.empty() ? std::nullopt : std::optional(config.output_device);
  const bool ready = voice_output_ready(engine, output, backend);
  std::optional<std::string> expected;
  if (auto source = expected_voice_source(engine)) expected = std::string(*source);
  const auto focus = voice_focus_request(engine, config.auto_focus, backend);
  VoiceStep step = start_voice_from_remote(engine.voice, pressed, config, has_protocol, ready, expected,
                                           focus, now_ms, backend);
  VoiceCapture capture = step.capture;
  VoiceOutputs outputs = std::move(step.events);
  if (capture == VoiceCapture::Open) {
    // The pending start is cleared whether or not it is used, so an expired one is dropped here.
    const auto pending = std::exchange(engine.pending_voice_start, std::nullopt);
    // The deadline is inclusive. After an Open capture, a pending start still in time begins a
    // take at once, with fresh counters and a new focus request.
    if (pending && now_ms <= engine.pending_voice_start_until_ms) {
      engine.last_pcm_at_ms.reset();
      engine.take_counters = TakeCounters{};
      const auto again = voice_focus_request(engine, config.auto_focus, backend);
      VoiceStep started = start_voice_take(engine.voice, config, now_ms, false, pending, again, backend);
      outputs.insert(outputs.end(), std::make_move_iterator(started.events.begin()),
                     std::make_move_iterator(started.events.end()));
      capture = started.capture;
    }
  }
  // The voice key is remembered only while voice runs or a take is not idle; otherwise it is
  // forgotten.
  if (!engine.voice.running() && engine.voice.take_state == TakeState::Idle) {
    engine.voice_key.reset();
  } else if (pressed) {
    engine.voice_key = std::string(key_id);
  }
  // Any change of capture bumps the stop revision.
  if (capture != VoiceCapture::Unchanged) ++engine.voice_stop_revision;
  apply_voice_outputs(engine, outputs, now_ms, notifications);
  return capture;
}

// Step 12: buttons that need no gestures act at once.
void act_at_once(EngineState& engine, const Button& button, bool pressed, std::uint64_t now_ms,
                 const PlatformBackend& backend, UiNotifications& notifications) {
  const std::string& id = button.id;
  const Action& action = button.action;
  // A shortcut whose long action is HoldSingle holds its keys down as a Hold action while the
  // button is down, and autorepeats its last plain key.
  if (action.kind == ActionKind::Shortcut && button.long_action.kind == ActionKind::HoldSingle &&
      !action.keys.empty()) {
    // A repeated press while the keys are already held is ignored.
    if (!pressed || engine.held_keys.contains(id)) return;
    Action hold = Action::of_kind(ActionKind::Hold);
    hold.keys = action.keys;
    hold.mode = HoldMode::Hold;
    // A failed hold keeps its entry (so the release still lets go of any key that went down), but the
    // tick must not post key-downs for keys that are not held.
    if (!engine.hooks.actions->perform_action_with_toast(engine, id, hold, now_ms, backend, notifications))
      return;
    // Autorepeat starts only when the hold left an entry: with keys {"ctrl","a"} it repeats "a",
    // first after 500 ms.
    if (!engine.held_keys.contains(id)) return;
    if (auto key = last_plain_key(action.keys)) {
      engine.key_autorepeat = KeyAutorepeat{id, {*key}, saturating_add(now_ms, kKeyAutorepeatFirstMs)};
    } else {
      engine.key_autorepeat.reset();
    }
    return;
  }
  if (action.kind == ActionKind::None) {
    // A button with no action still lets go of keys held under its id on release.
    if (!pressed) release_held_keys(engine, id, backend);
    return;
  }
  // The only release that does anything here ends a Hold-mode hold.
  if (!pressed) {
    if (action.kind == ActionKind::Hold && action.mode == HoldMode::Hold)
      release_held_keys(engine, id, backend);
    return;
  }
  // The action's success is not checked before setting up repeat.
  engine.hooks.actions->perform_action_with_toast(engine, id, action, now_ms, backend, notifications);
  // engine.repeat has one slot, so pressing any other gesture-free button replaces or clears an
  // earlier repeat. The first repeat comes 360 ms after the press and stops at kAutoRepeatLimitMs.
  if (repeats_while_held(action) ||
      (button.long_action.kind == ActionKind::RepeatSingle && is_repeatable_action(action))) {
    engine.repeat = RepeatState{id, action, saturating_add(now_ms, kHeldActionRepeatFirstMs),
                                saturating_add(now_ms, kAutoRepeatLimitMs)};
  } else {
    engine.repeat.reset();
  }
}

}  // namespace

bool repeats_while_held(const Action& action) {
  if (action.kind == ActionKind::Shortcut) {
    // Only a lone non-modifier key qualifies: {"pagedown"} repeats, but {"shift","down"} does not.
    return action.keys.size() == 1 && !is_modifier_key(action.keys[0]) &&
           std::ranges::find(kHeldRepeatKeys, action.keys[0]) != kHeldRepeatKeys.end();
  }
  if (action.kind == ActionKind::Common)
    return std::ranges::find(kHeldRepeatTargets, action.target) != kHeldRepeatTargets.end();
  return false;
}

std::optional<std::string> last_plain_key(const std::vector<std::string>& keys) {
  // Scans from the end; an empty list or one of only modifiers gives none.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (!is_modifier_key(*it)) return *it;
  }
  return std::nullopt;
}

VoiceCapture dispatch_overlay_button(EngineState& engine, std::string_view key_id, bool pressed,
                                     std::uint64_t now_ms, const PlatformBackend& backend,
                                     UiNotifications& notifications) {
  // A key with no button produces no notification at all.
  const auto found = find_button(engine, key_id);
  if (!found) return VoiceCapture::Unchanged;
  const Button& button = found->button;
  const bool voice_button = is_voice_button(button);
  // A button counts as configured when it has any of the three actions or is a voice button.
  const bool configured =
      !(button.action.kind == ActionKind::None && button.double_action.kind == ActionKind::None) ||
      button.long_action.kind != ActionKind::None || voice_button;
  notifications.push_back(KeyPressed{button.id, button.name, pressed, configured, found->layer_name});

  // A release that release_button did not end continues through the later stages.
  if (!pressed && release_button(engine, button, now_ms, backend, notifications))
    return VoiceCapture::Unchanged;
  // On a press, back cancels a running macro and is consumed.
  if (pressed && engine.macro_run && button.role == "back") {
    engine.macro_run.reset();
    const std::string message(engine_msg::kMacroCancelled);
    notifications.push_back(ToastNote{message, false});
    show_toast_overlay(engine.overlay, message, false, now_ms);
    notifications.push_back(build_hud_snapshot(engine));
    return VoiceCapture::Unchanged;
  }
  // The HUD snapshot is pushed before the overlay command runs.
  if (auto command = overlay_key(engine, button, pressed, now_ms)) {
    notifications.push_back(build_hud_snapshot(engine));
    run_overlay_command(engine, *command, now_ms, backend, notifications);
    return VoiceCapture::Unchanged;
  }
  if (mouse_move_key(engine, button, pressed, now_ms, backend, notifications)) return VoiceCapture::Unchanged;
  if (voice_button) {
    const Remote remote = *found->remote;  // the voice path may not change the library, but stay safe
    return voice_key(engine, remote, key_id, pressed, now_ms, backend, notifications);
  }
  // Mouse actions act only on press. A left double click holds nothing, while any other button is
  // held with an expiry time and let go by release_button.
  if (button.action.kind == ActionKind::Mouse) {
    if (!pressed) return VoiceCapture::Unchanged;
    BackendStatus done;
    if (button.action.mouse_button == MouseTarget::LeftDouble) {
      done = backend.double_click();
    } else {
      const MouseButton code = mouse_button_code(button.action.mouse_button);
      engine.held_mouse_buttons.insert_or_assign(
          button.id, HeldMouseButton{code, saturating_add(now_ms, kHeldInputLimitMs)});
      done = backend.mouse_button(code, true);
    }
    if (!done) error_toast(std::move(done.error()), notifications);
    return VoiceCapture::Unchanged;
  }
  if (needs_no_gestures(button)) {
    act_at_once(engine, button, pressed, now_ms, backend, notifications);
    return VoiceCapture::Unchanged;
  }
  // On a press, an idle entry left from an earlier press is dropped, so insert_key_state starts
  // from a new one.
  if (pressed) {
    auto stale = engine.key_states.find(button.id);
    if (stale != engine.key_states.end() &&
        key_state_is_idle(&stale->second, button.action, button.double_action, button.long_action)) {
      engine.key_states.erase(stale);
    }
  }
  insert_key_state(engine.key_states, button.id, button.action, button.double_action, button.long_action);
  feed_and_run_gesture(engine, button.id, pressed, now_ms, backend, notifications);
  return VoiceCapture::Unchanged;
}

VoiceCapture OverlayKeyDispatch::dispatch_overlay_button(EngineState& engine, std::string_view key_id,
                                                         bool pressed, std::uint64_t now_ms,
                                                         const PlatformBackend& backend,
                                                         UiNotifications& notifications) {
  return zx::dispatch_overlay_button(engine, key_id, pressed, now_ms, backend, notifications);
}

// Sets fresh shared instances for action execution and dispatch, and gives the voice pipeline
// voice_focus_request for picking the chat target.
void install_engine_pipeline(EngineHooks& hooks) {
  install_voice_pipeline(hooks, [](EngineState& engine, bool auto_focus, const PlatformBackend& backend) {
    return voice_focus_request(engine, auto_focus, backend);
  });
  hooks.actions = std::make_shared<EngineActionExecutor>();
  hooks.dispatch = std::make_shared<OverlayKeyDispatch>();
}

}  // namespace zx
