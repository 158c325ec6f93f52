/*
 * Lets go of everything the engine holds down or keeps running, for one button or for all, and
 * builds on that for suspending input, stopping voice, shutdown and the tray and battery actions.
 * Each holder is emptied before its backend release, release errors are ignored, and a HUD
 * snapshot is sent when an overlay or mouse-move mode was closed.
 */
#include "engine/release.hpp"

#include "backend/platform_backend.hpp"
#include "engine/engine_state.hpp"
#include "engine/library_change.hpp"
#include "engine/voice_outputs.hpp"

namespace zx {
namespace {

// Of a reset gesture's outputs only the release of a held hold action is carried out.
void release_reset_outputs(const PressOutputs& outputs, const PlatformBackend& backend) {
  // Other outputs, such as StopRepeat, are dropped; the callers clear engine.repeat themselves.
  for (const PressOutput& output : outputs) {
    if (output.kind == PressOutput::Kind::Release && output.action.kind == ActionKind::Hold) {
      (void)backend.hold_key_combo(output.action.keys, false);
    }
  }
}

}  // namespace

void drop_button_inputs(EngineState& engine, const std::string& button_id, const PlatformBackend& backend) {
  // Extracting removes the state, so the button's next press needs a freshly inserted one.
  if (auto state = engine.key_states.extract(button_id)) {
    release_reset_outputs(reset_button_gesture(state.mapped()), backend);
  }
  if (auto held = engine.held_keys.extract(button_id))
    (void)backend.hold_key_combo(held.mapped().keys, false);
  engine.release_on_up.erase(button_id);
  if (auto mouse = engine.held_mouse_buttons.extract(button_id)) {
    (void)backend.mouse_button(mouse.mapped().button, false);
  }
  if (engine.repeat && engine.repeat->key == button_id) engine.repeat.reset();
}

void release_all_inputs(EngineState& engine, const PlatformBackend& backend, UiNotifications& notifications) {
  // Timed work is dropped before any release is sent.
  engine.repeat.reset();
  engine.key_autorepeat.reset();
  engine.macro_run.reset();

  // Each map is moved out and then cleared, since a moved-from container is only guaranteed valid,
  // not empty.
  KeyStates states = std::move(engine.key_states);
  engine.key_states.clear();
  for (auto& [id, state] : states) release_reset_outputs(reset_button_gesture(state), backend);

  const auto held_keys = std::move(engine.held_keys);
  engine.held_keys.clear();
  for (const auto& [id, held] : held_keys) (void)backend.hold_key_combo(held.keys, false);
  engine.release_on_up.clear();

  const auto mouse_buttons = std::move(engine.held_mouse_buttons);
  engine.held_mouse_buttons.clear();
  for (const auto& [id, held] : mouse_buttons) (void)backend.mouse_button(held.button, false);

  if (auto switcher = std::exchange(engine.switcher_held_keys, std::nullopt)) {
    (void)backend.hold_key_combo(*switcher, false);
  }
  engine.switcher_modifier_polled = false;

  const auto mouse_move = std::exchange(engine.mouse_move, std::nullopt);
  // The ok control's left button is let go only if it was held.
  if (mouse_move && mouse_move->left_button_held) (void)backend.mouse_button(MouseButton::Left, false);

  // The HUD is told only when there was something to close.
  if (mouse_move || !overlay_is_idle(engine.overlay)) {
    engine.overlay = IdleOverlay{};
    notifications.push_back(build_hud_snapshot(engine));
  }

  VoiceStopResult stop = engine.hooks.voice_take->stop_voice_take(engine, backend);
  engine.voice_key.reset();
  // voice_stopped and the revision change only when a take was actually stopped.
  if (stop.stopped) {
    engine.voice_stopped = true;
    ++engine.voice_stop_revision;
  }
  apply_voice_outputs(engine, stop.outputs, 0, notifications);
}

EngineReply set_input_suspended(EngineState& engine, bool suspended, const PlatformBackend& backend) {
  // Read before release_all_inputs stops the take, so Close is sent only when one was running;
  // resuming only clears the flag.
  const bool take_was_running = engine.voice.active();
  engine.suspended = suspended;
  EngineReply reply;
  if (suspended) {
    release_all_inputs(engine, backend, reply.notifications);
    if (take_was_running) reply.voice_capture = VoiceCapture::Close;
  }
  return reply;
}

EngineReply stop_voice_now(EngineState& engine, const PlatformBackend& backend) {
  const bool active = engine.voice.active();
  VoiceStopResult stop = engine.hooks.voice_take->stop_voice_take(engine, backend);
  engine.voice_key.reset();
  // The revision and Close follow whether a take was active beforehand; voice_stopped is left as
  // it is.
  if (active) ++engine.voice_stop_revision;
  EngineReply reply;
  apply_voice_outputs(engine, stop.outputs, 0, reply.notifications);
  if (active) reply.voice_capture = VoiceCapture::Close;
  return reply;
}

UiNotifications cycle_profile_from_tray(EngineState& engine, std::uint64_t now_ms,
                                        const PlatformBackend& backend) {
  UiNotifications notifications;
  // A failed switch shows its message as an error toast.
  if (auto switched = switch_profile(engine, now_ms, backend, notifications); !switched) {
    notifications.push_back(ToastNote{switched.error(), true});
  }
  return notifications;
}

UiNotifications shutdown_engine(EngineState& engine, const PlatformBackend& backend) {
  UiNotifications notifications;
  release_all_inputs(engine, backend, notifications);
  const auto blocked = std::move(engine.blocked_devices);
  engine.blocked_devices.clear();
  // Each blocked device gets an empty mapping after all inputs are released.
  for (const auto& [vendor, product] : blocked) (void)backend.apply_hidutil_mapping(vendor, product, {});
  return notifications;
}

void remove_battery_entry(EngineState& engine, const std::string& source_id, UiNotifications& notifications) {
  // Entries are keyed by source id; removing one clears its remote's low-battery warning and sends
  // a battery note with an empty value.
  auto entry = engine.batteries.extract(source_id);
  if (!entry) return;
  engine.low_battery_warned.erase(entry.mapped().remote_id);
  notifications.push_back(BatteryNote{entry.mapped().remote_id, std::nullopt});
}

}  // namespace zx
