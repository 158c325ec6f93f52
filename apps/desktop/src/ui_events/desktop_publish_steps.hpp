#pragma once

// The steps of `publish_ui_events` beyond the emit: the HUD window for "hud_changed", the learn log for
// "learned_key" (both before the event is emitted), the tray rebuild after "library_changed", and taking the
// configuration files over for "take_over_files", in the windowed and the headless program alike.

#include "shell/ui_events.hpp"

namespace zx {

UiPublishSteps desktop_publish_steps();

}  // namespace zx
