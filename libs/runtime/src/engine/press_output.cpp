/*
 * Carries out the gesture machine's outputs on the engine: Fire and StartRepeat run the action
 * through the action hooks, StopRepeat and Release undo the engine state those left behind, and
 * the feed and tick functions route each button's outputs here.
 */
#include "engine/press_output.hpp"

#include <utility>
#include <vector>

#include "backend/platform_backend.hpp"
#include "engine/engine_state.hpp"

namespace zx {

void run_press_output(EngineState& engine, const std::string& button_id, const PressOutput& output,
                      std::uint64_t now_ms, const PlatformBackend& backend, UiNotifications& notifications) {
  switch (output.kind) {
    case PressOutput::Kind::Fire:
      engine.hooks.actions->perform_action_with_toast(engine, button_id, output.action, now_ms, backend,
                                                      notifications);
      break;
    case PressOutput::Kind::StartRepeat:
      // A non-repeatable action ignores StartRepeat and does not even fire once. Otherwise it
      // fires now and becomes the engine's one repeat, replacing any other; at 5000 the next
      // repeat is due at 5080 and it stops at 65000.
      if (!is_repeatable_action(output.action)) break;
      engine.hooks.actions->perform_action_with_toast(engine, button_id, output.action, now_ms, backend,
                                                      notifications);
      engine.repeat = RepeatState{button_id, output.action, saturating_add(now_ms, kAutoRepeatIntervalMs),
                                  saturating_add(now_ms, kAutoRepeatLimitMs)};
      break;
    case PressOutput::Kind::StopRepeat:
      // Only the repeat started by this button is stopped.
      if (engine.repeat && engine.repeat->key == button_id) engine.repeat.reset();
      break;
    case PressOutput::Kind::Release:
      // A hold is released with the combo stored in held_keys for this button; a cheat sheet's
      // release closes the overlay only while the cheat sheet is still shown.
      if (output.action.kind == ActionKind::Hold) {
        if (auto held = engine.held_keys.extract(button_id))
          (void)backend.hold_key_combo(held.mapped().keys, false);
      } else if (output.action.kind == ActionKind::CheatSheet &&
                 std::holds_alternative<CheatSheetOverlay>(engine.overlay)) {
        engine.overlay = IdleOverlay{};
        notifications.push_back(build_hud_snapshot(engine));
      }
      break;
  }
}

void feed_and_run_gesture(EngineState& engine, const std::string& button_id, bool pressed,
                          std::uint64_t now_ms, const PlatformBackend& backend,
                          UiNotifications& notifications) {
  auto state = engine.key_states.find(button_id);
  // A button without a state gets no gesture; its state must be inserted first.
  if (state == engine.key_states.end()) return;
  const PressOutputs outputs = feed_button_gesture(state->second, pressed, now_ms);
  for (const PressOutput& output : outputs)
    run_press_output(engine, button_id, output, now_ms, backend, notifications);
}

void tick_key_states(EngineState& engine, std::uint64_t now_ms, const PlatformBackend& backend,
                     UiNotifications& notifications) {
  if (engine.learning || engine.suspended) return;
  // Outputs run only after the loop, since running them hands the whole engine, key_states
  // included, to the action hooks.
  std::vector<std::pair<std::string, PressOutput>> due;
  for (auto& [id, state] : engine.key_states) {
    for (PressOutput& output : tick_button_gesture(state, now_ms)) due.emplace_back(id, std::move(output));
  }
  for (const auto& [id, output] : due) run_press_output(engine, id, output, now_ms, backend, notifications);
}

}  // namespace zx
