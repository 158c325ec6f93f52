/*
 * Learns a chat history area from the accessibility element under the mouse pointer. It walks up
 * the parent chain from that element and stops at the first large scroll area; otherwise it keeps
 * the first large element of a fallback role. The choice becomes a PickedUiElement carrying a
 * structural signature. Nothing is learned when a focusable text area or text field lies on the
 * way, or when the chosen element belongs to an application other than the requested target.
 */
#include "chat_focus/chat_history_learning.hpp"

#include "accessibility/ax_attributes.hpp"
#include "accessibility/control_signature.hpp"
#include "apps_menus/running_apps.hpp"
#include "chat_focus/chat_focus_codes.hpp"
#include "chat_focus/history_scroll.hpp"
#include "ui_elements/ui_element_picking.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

bool is_fallback_role(std::string_view role) {
  return role == "AXList" || role == "AXOutline" || role == "AXWebArea" || role == "AXGroup" ||
         role == "AXTable" || role == "AXLayoutArea";
}

}  // namespace

BackendResult<std::optional<PickedUiElement>> learn_chat_history_area(
    const AxPorts& ports, const std::optional<std::string>& target) {
  // Without accessibility trust the call fails before any walk; every later miss returns an empty
  // pick rather than an error.
  if (!ports.ax.is_process_trusted())
    return std::unexpected(std::string(chat_focus_msg::kHistoryNeedsAccessibility));
  std::optional<std::string> app;
  // A target of only white space counts as no target, so neither the lookup under the mouse nor
  // the bundle check below is limited to an application.
  if (target) {
    const std::string_view trimmed = trim_white_space(*target);
    if (!trimmed.empty()) app = std::string(trimmed);
  }
  auto under = ui_element_at_mouse(ports, app);
  if (!under) return std::unexpected(under.error());
  if (!*under) return std::optional<PickedUiElement>{};

  AxElement chosen;
  std::string chosen_role;
  AxElement fallback;
  std::string fallback_role;
  AxElement current = *under;
  // At most kHistoryMaxAncestors (24) elements are examined. The walk also ends on an empty parent
  // or at a window or application element.
  for (int step = 0; step < kHistoryMaxAncestors && current; ++step) {
    const std::string role = ax_string_attribute(ports.ax, current, "AXRole");
    if (role == "AXWindow" || role == "AXApplication") break;
    if ((role == "AXTextArea" || role == "AXTextField") &&
        ax_attribute_settable(ports.ax, current, "AXFocused"))
      return std::optional<PickedUiElement>{};
    const auto frame = ax_element_frame(ports.ax, current);
    // Both sides must reach kScrollMinSide; a missing frame counts as small.
    const bool big = frame && frame->width >= kScrollMinSide && frame->height >= kScrollMinSide;
    if (big && role == "AXScrollArea") {
      chosen = current;
      chosen_role = role;
      break;
    }
    // Only the nearest large fallback is kept, and the walk goes on because a large scroll area
    // further up wins over it.
    if (big && !fallback && is_fallback_role(role)) {
      fallback = current;
      fallback_role = role;
    }
    current = ax_element_attribute(ports.ax, current, "AXParent");
  }
  if (!chosen) {
    chosen = std::move(fallback);
    chosen_role = std::move(fallback_role);
  }
  if (!chosen) return std::optional<PickedUiElement>{};
  const auto pid = ports.ax.pid(chosen);
  auto [bundle_id, name] =
      pid ? app_info_by_pid(ports.workspace, *pid) : std::pair<std::string, std::string>{};
  // Case is compared in ASCII only; when the owner's bundle id is unknown, the pick is accepted
  // even with a target.
  if (app && !bundle_id.empty() && ascii_lower(bundle_id) != ascii_lower(*app))
    return std::optional<PickedUiElement>{};
  const std::string description = describe_ax_element(ports.ax, chosen, chosen_role);
  PickedUiElement picked;
  picked.application = bundle_id;
  picked.spec.app_name = name;
  picked.spec.role = chosen_role;
  picked.spec.label = std::string(chat_focus_msg::kHistoryLabel);
  picked.spec.signature = structural_signature(ports.ax, chosen, chosen_role, description);
  return std::optional<PickedUiElement>{std::move(picked)};
}

}  // namespace zx
