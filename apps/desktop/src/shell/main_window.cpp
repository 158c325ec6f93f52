/*
 * Brings the main window forward and sets the activation policy. A refused policy change is
 * written to standard error rather than returned, so show_main_window never sees it.
 */
#include "shell/main_window.hpp"

#include "shell/shell_messages.hpp"
#include "shell/stderr_line.hpp"
#include "util/message_template.hpp"

namespace zx {

void show_main_window(Shell& shell) {
  // Without a "main" window, the policy is left unchanged.
  if (!shell.has_window(kMainWindow)) return;
  set_activation_policy_logged(shell, true);
  (void)shell.unminimize_window(kMainWindow);
  (void)shell.show_window(kMainWindow);
  (void)shell.focus_window(kMainWindow);
}

void set_activation_policy_logged(Shell& shell, bool regular) {
  const auto set =
      shell.set_activation_policy(regular ? AppActivationPolicy::Regular : AppActivationPolicy::Accessory);
  if (!set) write_stderr_line(fill_message(shell_msg::kActivationPolicyFailed, set.error()));
}

}  // namespace zx
