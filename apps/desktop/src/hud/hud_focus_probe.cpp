/*
 * Answers HudFocusProbe's questions using the shared accessibility tree and workspace given at
 * construction. Trust comes from the tree, the front application from frontmost_process on the
 * workspace, and the focused element's role and subrole from attribute reads on the application
 * element.
 */
#include "hud/hud_focus_probe.hpp"

#include <utility>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/frontmost_process.hpp"

namespace zx {

AxHudFocusProbe::AxHudFocusProbe(std::shared_ptr<AccessibilityTree> accessibility,
                                 std::shared_ptr<Workspace> workspace)
    : accessibility_(std::move(accessibility)), workspace_(std::move(workspace)) {}

bool AxHudFocusProbe::process_trusted() {
  return accessibility_->is_process_trusted();
}

std::optional<FrontApplication> AxHudFocusProbe::front_application() {
  auto front = frontmost_process(*workspace_);
  if (!front) return std::nullopt;
  // The bundle id is moved out of the frontmost result rather than copied.
  return FrontApplication{front->pid, std::move(front->bundle_id)};
}

std::optional<std::optional<FocusedElementRole>> AxHudFocusProbe::focused_element(std::int32_t pid) {
  AccessibilityTree& ax = *accessibility_;
  const AxElement application = ax.create_application(pid);
  // No application element: outer nothing.
  if (!application) return std::nullopt;
  // A failed time-out only means the default wait; the read below still answers.
  (void)ax.set_messaging_timeout(application, kHudFocusMessagingTimeoutS);
  const AxElement focused = ax_element_attribute(ax, application, "AXFocusedUIElement");
  // An application element exists but has no focused element: outer value holding an empty inner
  // one.
  if (!focused) return std::optional<FocusedElementRole>{};
  return std::optional<FocusedElementRole>{FocusedElementRole{ax_string_attribute(ax, focused, "AXRole"),
                                                              ax_string_attribute(ax, focused, "AXSubrole")}};
}

}  // namespace zx
