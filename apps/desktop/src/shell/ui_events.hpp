#pragma once

// Publishing UI notifications to the windows. `publish_ui_events` is the one place a batch of
// notifications becomes effects; so far its emit step: every notification reaches every page as
// "zentravox://event" with the engine's JSON. The HUD step, the learn log and the tray rebuild hook in
// at the marked places.

#include <functional>
#include <string_view>

#include "engine/ui_notification.hpp"
#include "engine/ui_publisher.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kUiEvent = "zentravox://event";
inline constexpr std::string_view kNavigateEvent = "zentravox://navigate";
inline constexpr std::string_view kLocaleChangedEvent = "zentravox://locale-changed";

// Serialises one notification and emits it; callers drop the error.
ShellStatus emit_ui_event(Shell& shell, const UiNotification& notification);
// Emits an app event with a JSON payload ("zentravox://navigate", "zentravox://locale-changed"), compact.
ShellStatus emit_navigate(Shell& shell, std::string_view event, const nlohmann::json& payload);

// Steps that later parts of the shell add to publishing; each is optional.
struct UiPublishSteps {
  // Before a notification is emitted: the HUD window step for "hud_changed", the learn log for
  // "learned_key".
  std::function<void(Shell&, const UiNotification&)> before_emit;
  // After a "library_changed" was emitted: the tray rebuild.
  std::function<void(Shell&)> after_library_changed;
};

void publish_ui_events(Shell& shell, const UiNotifications& notifications, const UiPublishSteps& steps);
// With the steps the run registered in the shell's managed state (none: the emit step alone).
void publish_ui_events(Shell& shell, const UiNotifications& notifications);

// The engine's UiPublisher over the shell.
class ShellUiPublisher final : public UiPublisher {
 public:
  explicit ShellUiPublisher(Shell& shell) : shell_(shell) {}
  void publish_ui_events(const UiNotifications& notifications) override;

 private:
  Shell& shell_;
};

}  // namespace zx
