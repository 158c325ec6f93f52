/*
 * Opens the application switcher by holding the platform's switcher modifier (cmd on darwin, alt
 * elsewhere) and pressing Tab. When the backend can report whether the modifier is held, it polls,
 * sends one retry Tab, and gives up by releasing the modifier. On success it records the held keys
 * in the engine, opens the switcher overlay and pushes a HUD snapshot.
 */
#include "engine/app_switcher.hpp"

#include "backend/platform_backend.hpp"
#include "base/clock.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"

namespace zx {

std::expected<void, std::string> open_app_switcher(EngineState& engine, std::string_view button_id,
                                                   std::uint64_t now_ms, const PlatformBackend& backend,
                                                   UiNotifications& notifications) {
  const std::vector<std::string> modifier = {backend.platform_name() == "darwin" ? "cmd" : "alt"};
  if (auto held = backend.hold_key_combo(modifier, true); !held) return held;
  // If Tab fails, the modifier is released again so no key stays held down.
  if (auto tab = backend.press_key_combo({"tab"}); !tab) {
    (void)backend.hold_key_combo(modifier, false);
    return tab;
  }
  std::optional<bool> held = backend.app_switcher_modifier_held();
  const bool polled = held.has_value();
  // Polling runs only when the backend answered false and a clock exists. With no answer or no
  // clock, the key presses are trusted.
  if (held && !*held && engine.hooks.clock != nullptr) {
    Clock& clock = *engine.hooks.clock;
    for (int round = 0; round < kSwitcherPollRounds && !held.value_or(false); ++round) {
      clock.sleep_ms(kSwitcherPollMs);
      held = backend.app_switcher_modifier_held();
    }
    // The retry Tab is sent once, and then the modifier is polled for up to kSwitcherPollRounds
    // more rounds.
    if (!held.value_or(false)) {
      (void)backend.press_key_combo({"tab"});
      for (int round = 0; round < kSwitcherPollRounds && !held.value_or(false); ++round) {
        held = backend.app_switcher_modifier_held();
        if (!held.value_or(false)) clock.sleep_ms(kSwitcherPollMs);
      }
      if (!held.value_or(false)) held = backend.app_switcher_modifier_held();
    }
    if (!held.value_or(false)) {
      (void)backend.hold_key_combo(modifier, false);
      return std::unexpected(std::string(engine_msg::kSwitcherNotShown));
    }
  }
  engine.switcher_held_keys = modifier;  // a previous list is replaced, not released
  engine.switcher_modifier_polled = polled;
  engine.overlay = AppSwitcherOverlay{std::string(button_id), now_ms, now_ms};
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

}  // namespace zx
