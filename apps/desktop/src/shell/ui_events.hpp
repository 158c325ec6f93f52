#pragma once

// Publishing UI notifications to the windows. `publish_ui_events` is the one place a batch of
// notifications becomes effects. Its own step is the emit: every notification reaches every page as
// "zentravox://event" with the engine's JSON, except "take_over_files", which is the program's own step. The
// program's other steps (the HUD window, the learn log, the tray rebuild: ui_events/desktop_publish_steps)
// live above the shell and come in as `UiPublishSteps`.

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

// Steps the program adds to publishing, registered as the shell's managed state; each is optional.
struct UiPublishSteps {
  // Before a notification is emitted: the HUD window step for "hud_changed", the learn log for
  // "learned_key".
  std::function<void(Shell&, const UiNotification&)> before_emit;
  // After a "library_changed" was emitted: the tray rebuild.
  std::function<void(Shell&)> after_library_changed;
  // In place of a "take_over_files", once the rest of the batch was emitted: the files are taken over.
  std::function<void(Shell&)> take_over_files;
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
