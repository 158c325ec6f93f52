#pragma once

// The steps of `publish_ui_events` beyond the emit: the HUD window for "hud_changed", the learn log for
// "learned_key" (both before the event is emitted) and the tray rebuild after "library_changed".

#include "shell/ui_events.hpp"

namespace zx {

UiPublishSteps desktop_publish_steps();

}  // namespace zx
