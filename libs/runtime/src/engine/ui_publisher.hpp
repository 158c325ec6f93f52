#pragma once

// The desktop shell's side of notifications: shows, hides and places the HUD, appends learned keys to
// the learn log and emits every notification to the windows. Called only with the engine lock released.

#include "engine/ui_notification.hpp"

namespace zx {

class UiPublisher {
 public:
  virtual ~UiPublisher() = default;
  // In list order; may be empty; an unreachable window is not the caller's failure.
  virtual void publish_ui_events(const UiNotifications& notifications) = 0;
};

}  // namespace zx
