/*
 * Supplies the program's own publishing steps: HUD updates and learn-log lines before the emit, a
 * tray rebuild after a library change, and the file takeover run through the library runtime.
 */
#include "ui_events/desktop_publish_steps.hpp"

#include <variant>

#include "hud/hud_window.hpp"
#include "library_commands/config_reload.hpp"
#include "shell/library_runtime.hpp"
#include "shell/live_runtime.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/learn_log.hpp"

namespace zx {

UiPublishSteps desktop_publish_steps() {
  UiPublishSteps steps;
  steps.before_emit = [](Shell& shell, const UiNotification& notification) {
    // Only HudChanged and LearnedKey notifications have a step here; every other kind passes
    // through.
    if (const auto* hud = std::get_if<HudChanged>(&notification)) {
      apply_hud_change(shell, hud->snapshot);
    } else if (const auto* key = std::get_if<LearnedKey>(&notification)) {
      append_learn_log(learned_key_log_line(*key));
    }
  };
  steps.after_library_changed = [](Shell& shell) { request_tray_refresh(shell); };
  // Whichever thread published (a source's, the tick's, a command's), the engine lock is released by now.
  steps.take_over_files = [](Shell& shell) {
    const auto runtime = shell.state<LiveRuntime>();
    // Without a LiveRuntime in the shell there is nothing to take over.
    if (!runtime) return;
    with_library_runtime(shell, *runtime,
                         [](LibraryCommandRuntime& library) { take_over_changed_files(library); });
  };
  return steps;
}

}  // namespace zx
