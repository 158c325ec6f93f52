#include "shell/ui_events.hpp"

#include <variant>

namespace zx {

ShellStatus emit_ui_event(Shell& shell, const UiNotification& notification) {
  return shell.emit(kUiEvent, ui_notification_to_json(notification));
}

ShellStatus emit_navigate(Shell& shell, std::string_view event, const nlohmann::json& payload) {
  // Texts are valid UTF-8 here; a stray byte would make dump() throw, so it is replaced instead.
  return shell.emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void publish_ui_events(Shell& shell, const UiNotifications& notifications, const UiPublishSteps& steps) {
  bool take_over = false;
  for (const auto& notification : notifications) {
    if (std::holds_alternative<TakeOverFiles>(notification)) {
      take_over = true;
      continue;
    }
    if (steps.before_emit) steps.before_emit(shell, notification);
    (void)emit_ui_event(shell, notification);
    if (ui_notification_type(notification) == "library_changed" && steps.after_library_changed) {
      steps.after_library_changed(shell);
    }
  }
  // Once per batch, however many writes of it were refused.
  if (take_over && steps.take_over_files) steps.take_over_files(shell);
}

void publish_ui_events(Shell& shell, const UiNotifications& notifications) {
  if (notifications.empty()) return;
  const auto steps = shell.state<UiPublishSteps>();
  publish_ui_events(shell, notifications, steps ? *steps : UiPublishSteps{});
}

void ShellUiPublisher::publish_ui_events(const UiNotifications& notifications) {
  zx::publish_ui_events(shell_, notifications);
}

}  // namespace zx
