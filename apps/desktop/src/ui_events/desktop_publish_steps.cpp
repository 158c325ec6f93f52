#include "ui_events/desktop_publish_steps.hpp"

#include <variant>

#include "hud/hud_window.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/learn_log.hpp"

namespace zx {

UiPublishSteps desktop_publish_steps() {
  UiPublishSteps steps;
  steps.before_emit = [](Shell& shell, const UiNotification& notification) {
    if (const auto* hud = std::get_if<HudChanged>(&notification)) {
      apply_hud_change(shell, hud->snapshot);
    } else if (const auto* key = std::get_if<LearnedKey>(&notification)) {
      append_learn_log(learned_key_log_line(*key));
    }
  };
  steps.after_library_changed = [](Shell& shell) { request_tray_refresh(shell); };
  return steps;
}

}  // namespace zx
