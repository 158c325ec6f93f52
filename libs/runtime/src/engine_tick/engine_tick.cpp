/*
 * Runs the engine's timed work in rounds. tick_once polls the front application without the engine
 * lock, then takes the lock once for overlay timeouts, the switcher's modifier watch, pointer
 * motion, key-state timers, auto-release, repeats, one macro step and the voice take's timers,
 * gathering UI notifications as it goes. Only after the lock is released does it write the take
 * log line, tell the sources to close voice capture and publish the notifications. Each round
 * answers the sleep before the next, which is shorter while the pointer moves.
 * run_engine_tick_loop drives rounds from a Clock until the quit flag is set.
 */
#include "engine_tick/engine_tick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "backend/platform_backend.hpp"
#include "base/clock.hpp"
#include "engine/action_execution.hpp"
#include "engine/app_switcher.hpp"
#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/input_events.hpp"
#include "engine/overlay_command.hpp"
#include "engine/press_output.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "engine/voice_outputs.hpp"
#include "voice_take/voice_take.hpp"

namespace zx {
namespace {

// A then_ms at or after now_ms gives 0 instead of wrapping the unsigned subtraction; since(100,
// 250) is 0.
std::uint64_t since(std::uint64_t now_ms, std::uint64_t then_ms) {
  return now_ms > then_ms ? now_ms - then_ms : 0;
}

// While paused, pointer motion and macro steps wait and key autorepeat sends nothing, but an
// action repeat is dropped outright.
bool paused(const EngineState& engine) {
  return engine.learning || engine.suspended;
}

bool any_direction(const MouseMoveMode& mode) {
  return mode.moving_up || mode.moving_down || mode.moving_left || mode.moving_right;
}

// Truncated toward zero and saturated to 32 bits; NaN gives 0.
std::int32_t whole_pixels(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  // Saturating before the cast keeps an out-of-range double from being converted to int32, which
  // the language leaves undefined.
  if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(truncated);
}

// Closes an overlay whose time is up: a toast at its deadline, the switcher after
// kSwitcherIdleCommitMs without a step or kSwitcherOpenLimitMs open, the cheat sheet after
// kCheatSheetCloseMs. Every close pushes a fresh HUD snapshot. Only the switcher's close returns a
// command, SwitcherCommit, and tick_once runs it after the overlay is already idle.
OverlayCommand overlay_timeouts(EngineState& engine, std::uint64_t now_ms, UiNotifications& notes) {
  OverlayCommand command = OverlayNothing{};
  bool close = false;
  if (const auto* toast = std::get_if<ToastOverlay>(&engine.overlay)) {
    close = now_ms >= toast->deadline_ms;
  } else if (const auto* switcher = std::get_if<AppSwitcherOverlay>(&engine.overlay)) {
    close = since(now_ms, switcher->last_step_at_ms) >= kSwitcherIdleCommitMs ||
            since(now_ms, switcher->opened_at_ms) >= kSwitcherOpenLimitMs;
    if (close) command = SwitcherCommit{};
  } else if (const auto* sheet = std::get_if<CheatSheetOverlay>(&engine.overlay)) {
    close = since(now_ms, sheet->opened_at_ms) >= kCheatSheetCloseMs;
  }
  if (close) {
    engine.overlay = IdleOverlay{};
    notes.push_back(build_hud_snapshot(engine));
  }
  return command;
}

// Closes the switcher once its modifier is let go, but only if an earlier poll saw the modifier
// held. A nullopt reading changes nothing. This close releases the held combo and goes idle
// without a SwitcherCommit.
void watch_switcher_modifier(EngineState& engine, const PlatformBackend& backend, UiNotifications& notes) {
  if (!std::holds_alternative<AppSwitcherOverlay>(engine.overlay)) return;
  const std::optional<bool> held = backend.app_switcher_modifier_held();
  if (!held) return;
  if (*held) {
    engine.switcher_modifier_polled = true;
    return;
  }
  if (!engine.switcher_modifier_polled) return;
  engine.switcher_modifier_polled = false;
  // std::exchange clears the stored keys as they are taken, so they are released only once.
  if (auto keys = std::exchange(engine.switcher_held_keys, std::nullopt))
    (void)backend.hold_key_combo(*keys, false);
  engine.overlay = IdleOverlay{};
  notes.push_back(build_hud_snapshot(engine));
}

void move_pointer(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                  UiNotifications& notes) {
  if (paused(engine) || !engine.mouse_move || !any_direction(*engine.mouse_move)) return;
  MouseMoveMode& mode = *engine.mouse_move;
  const std::uint64_t held_ms = since(now_ms, mode.held_since_ms);
  // After kPointerHoldLimitMs (30 s) of holding, motion stops: every direction and both remainders
  // are cleared, and the HUD is refreshed.
  if (held_ms >= kPointerHoldLimitMs) {
    mode.carry_x = 0.0;
    mode.carry_y = 0.0;
    mode.moving_up = mode.moving_down = mode.moving_left = mode.moving_right = false;
    notes.push_back(build_hud_snapshot(engine));
    return;
  }
  // Nothing moves for kPointerStartDelayMs (120 ms). last_motion_ms follows now, so the first step
  // after the delay does not count the wait.
  if (held_ms < kPointerStartDelayMs) {
    mode.last_motion_ms = now_ms;
    return;
  }
  if (now_ms <= mode.last_motion_ms) return;
  // A late round moves at most kPointerStepCapMs (100 ms) worth of distance.
  const auto dt = static_cast<double>(std::min(now_ms - mode.last_motion_ms, kPointerStepCapMs));
  mode.last_motion_ms = now_ms;
  const double dx = (mode.moving_right ? 1.0 : 0.0) - (mode.moving_left ? 1.0 : 0.0);
  const double dy = (mode.moving_down ? 1.0 : 0.0) - (mode.moving_up ? 1.0 : 0.0);
  // Opposite directions cancel to a length of 0, and then no move is made. Diagonals are divided
  // by the length, so they are no faster than straight moves.
  const double length = std::hypot(dx, dy);
  if (length <= 0.0) return;
  // Speed ramps quadratically over kPointerRampMs. Held 670 ms gives e = (670 - 120) / 1100 = 0.5,
  // so the speed is 180 + 1220 * 0.25 = 485 px/s, and a 16 ms step covers 7.76 px.
  const double e = std::min(static_cast<double>(held_ms - kPointerStartDelayMs) / kPointerRampMs, 1.0);
  const double speed = dt / 1000.0 * (kPointerMinSpeed + kPointerSpeedRange * e * e);
  const double fx = dx / length * speed + mode.carry_x;
  const double fy = dy / length * speed + mode.carry_y;
  const std::int32_t ix = whole_pixels(fx);
  const std::int32_t iy = whole_pixels(fy);
  // The fraction carries into the next step so slow speeds still add up: 7.76 moves 7 and keeps
  // 0.76, and the next 7.76 becomes 8.52, which moves 8.
  mode.carry_x = fx - ix;
  mode.carry_y = fy - iy;
  if (ix != 0 || iy != 0) (void)backend.move_mouse_by(ix, iy);
}

// Releases every held key and mouse button whose release time is now or past. A released key is
// also taken out of release_on_up.
void release_due_input(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend) {
  for (auto it = engine.held_keys.begin(); it != engine.held_keys.end();) {
    if (it->second.auto_release_at_ms > now_ms) {
      ++it;
      continue;
    }
    engine.release_on_up.erase(it->first);
    (void)backend.hold_key_combo(it->second.keys, false);
    it = engine.held_keys.erase(it);
  }
  for (auto it = engine.held_mouse_buttons.begin(); it != engine.held_mouse_buttons.end();) {
    if (it->second.release_at_ms > now_ms) {
      ++it;
      continue;
    }
    (void)backend.mouse_button(it->second.button, false);
    it = engine.held_mouse_buttons.erase(it);
  }
}

// Key autorepeat ends once its button is no longer among the held keys; otherwise it resends the
// keys every kKeyAutorepeatMs (40 ms). Action repeat ends at stop_at_ms or when paused, and fires
// every kAutoRepeatIntervalMs.
void run_repeats(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                 UiNotifications& notes) {
  if (engine.key_autorepeat) {
    KeyAutorepeat& repeat = *engine.key_autorepeat;
    if (!engine.held_keys.contains(repeat.button_id)) {
      engine.key_autorepeat.reset();
    } else if (!paused(engine) && now_ms >= repeat.next_at_ms) {
      repeat.next_at_ms = saturating_add(now_ms, kKeyAutorepeatMs);
      (void)backend.repeat_keys(repeat.keys);
    }
  }
  if (engine.repeat) {
    if (paused(engine) || now_ms >= engine.repeat->stop_at_ms) {
      engine.repeat.reset();
    } else if (now_ms >= engine.repeat->next_at_ms) {
      engine.repeat->next_at_ms = saturating_add(now_ms, kAutoRepeatIntervalMs);
      // The action is handed the whole engine, so a copy keeps key and action intact even if
      // engine.repeat is changed during the call.
      const RepeatState repeat = *engine.repeat;
      engine.hooks.actions->perform_action_with_toast(engine, repeat.key, repeat.action, now_ms, backend,
                                                      notes);
    }
  }
}

void run_macro_step(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                    UiNotifications& notes) {
  // A macro runs at most one step per round, and only once that step is due.
  if (!engine.macro_run || paused(engine) || now_ms < engine.macro_run->next_at_ms) return;
  MacroRun& run = *engine.macro_run;
  const MacroStep step = run.steps.front();
  run.steps.pop_front();
  // The button id is copied because run_action_now gets the engine and can replace or reset
  // engine.macro_run.
  const std::string button_id = run.button_id;
  auto done = run_action_now(engine, button_id, step.action, now_ms, backend, notes);
  // The step may itself have started another macro; only the one that ran it is continued here.
  if (!engine.macro_run || engine.macro_run->button_id != button_id) return;
  // A falsy result from the step, or an emptied list, ends the macro. Otherwise the next step
  // waits this step's delay, capped at kMacroStepDelayCapMs.
  if (!done || engine.macro_run->steps.empty()) {
    engine.macro_run.reset();
    return;
  }
  engine.macro_run->next_at_ms =
      saturating_add(now_ms, std::min<std::uint64_t>(step.delay_ms, kMacroStepDelayCapMs));
}

// The take's timers; true when voice capture must be closed because of them.
bool run_voice_timers(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                      VoiceOutputs& outputs) {
  // Running state and feed are read before the timers, which can change them. Capture closes when
  // a running take reported a VoiceError, or when a take fed by remote audio reached its limit.
  const bool was_running = engine.voice.running();
  const bool fed_remote = engine.voice.take_feed == TakeFeed::RemoteAudio;
  run_voice_take_timers(engine.voice, now_ms, backend, outputs);
  const bool failed = std::ranges::any_of(
      outputs, [](const VoiceOutput& output) { return std::holds_alternative<VoiceError>(output); });
  const bool limit = std::ranges::any_of(
      outputs, [](const VoiceOutput& output) { return std::holds_alternative<VoiceLimitReached>(output); });
  return (was_running && failed) || (limit && fed_remote);
}

// The summary comes from the event log's last take record; it is nullopt when there is no record
// or the record has no take counters. The audio stats are appended only when last_stats is
// present.
std::optional<std::string> take_summary(const EngineState& engine) {
  const EngineLogRecord* record = engine.event_log.last_take_record();
  if (record == nullptr || !record->take) return std::nullopt;
  std::string stats;
  if (const auto& last = engine.voice.last_stats) {
    stats = " raw_rms=" + std::to_string(last->raw_rms) + " raw_dc=" + std::to_string(last->raw_mean) +
            " out_rms=" + std::to_string(last->processed_rms) +
            " out_peak=" + std::to_string(last->processed_peak) + " clipped=" + std::to_string(last->clipped);
  }
  const TakeCounters& counters = *record->take;
  return "frames=" + std::to_string(counters.chunks_delivered) +
         " gaps=" + std::to_string(counters.voice_gaps) +
         " decode_drops=" + std::to_string(counters.dropped_frames) +
         " output_drops=" + std::to_string(counters.chunks_lost) + stats;
}

}  // namespace

std::uint64_t EngineTick::tick_once(std::uint64_t now_ms) {
  const PlatformBackend& backend = handles_.backend;
  // The front app is polled on the first round and then at most every kFrontAppPollMs (400 ms).
  // The backend is asked before the lock is taken, so the query does not keep other users of the
  // lock waiting.
  if (!last_front_poll_ms_ || since(now_ms, *last_front_poll_ms_) >= kFrontAppPollMs) {
    last_front_poll_ms_ = now_ms;
    const std::optional<std::string> front = backend.frontmost_bundle_id();  // without the engine lock
    handles_.engine.with_lock([&](EngineState& engine) { refresh_front_app(engine, front, backend); });
  }

  UiNotifications notes;
  bool close_capture = false;
  std::uint64_t revision = 0;
  std::optional<VoiceTakeLogLine> log_line;
  bool moving = false;
  {
    // The order inside this lock matters: the overlay timeouts produce the command run next, and
    // the voice outputs are applied before take_ended scans the notes.
    auto guard = handles_.engine.lock();
    EngineState& engine = *guard;
    const OverlayCommand command = overlay_timeouts(engine, now_ms, notes);
    run_overlay_command(engine, command, now_ms, backend, notes);
    watch_switcher_modifier(engine, backend, notes);
    move_pointer(engine, now_ms, backend, notes);
    tick_key_states(engine, now_ms, backend, notes);
    release_due_input(engine, now_ms, backend);
    run_repeats(engine, now_ms, backend, notes);
    run_macro_step(engine, now_ms, backend, notes);
    VoiceOutputs outputs;
    close_capture = run_voice_timers(engine, now_ms, backend, outputs);
    apply_voice_outputs(engine, outputs, now_ms, notes);
    // A voice start still pending past its deadline is dropped, and capture is closed.
    if (engine.pending_voice_start && engine.pending_voice_start_until_ms < now_ms) {
      engine.pending_voice_start.reset();
      close_capture = true;
    }
    // voice_stopped is read and cleared in one step, so a stop set elsewhere closes capture once.
    if (std::exchange(engine.voice_stopped, false)) close_capture = true;
    const bool take_ended = std::ranges::any_of(notes, [](const UiNotification& note) {
      const auto* active = std::get_if<VoiceActive>(&note);
      return active != nullptr && !active->active;
    });
    // A take's end is seen from a VoiceActive notification with active false raised this round.
    // since_start_ms stays 0 when no hotkey press time is recorded.
    if (take_ended) {
      const std::uint64_t started = engine.voice.hotkey_pressed_at_ms.value_or(0);
      log_line = VoiceTakeLogLine{now_ms,
                                  3,
                                  engine.voice.running() || engine.voice.take_state != TakeState::Idle,
                                  static_cast<std::uint8_t>(close_capture ? 0 : 2),
                                  take_summary(engine),
                                  started == 0 ? 0 : since(now_ms, started)};
    }
    // The stop revision is read under the same lock, so the broadcast below carries this round's
    // value.
    revision = engine.voice_stop_revision;
    moving = !paused(engine) && engine.mouse_move && any_direction(*engine.mouse_move);
  }
  if (log_line && handles_.voice_take_logger) handles_.voice_take_logger(*log_line);
  // Every source that can stream voice is told, the Bluetooth LE voice client too.
  if (close_capture) handles_.sources.broadcast_voice_capture(revision, VoiceCapture::Close);
  handles_.publisher.publish_ui_events(notes);
  // The next round comes after kTickMovingMs (16 ms) while the pointer moves, and kTickIdleMs (40
  // ms) otherwise.
  return moving ? kTickMovingMs : kTickIdleMs;
}

void run_engine_tick_loop(EngineTickHandles handles, const std::atomic<bool>& quit) {
  // A quit set before the start runs no round. After that, quit is checked only after each sleep,
  // so up to one round and one pause can pass before the loop returns.
  if (quit.load()) return;
  Clock& clock = handles.clock;
  EngineTick tick(std::move(handles));
  while (true) {
    const std::uint64_t pause = tick.tick_once(clock.now_ms());
    clock.sleep_ms(pause);
    if (quit.load()) return;
  }
}

}  // namespace zx
