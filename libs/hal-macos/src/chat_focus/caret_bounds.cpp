/*
 * Reads where the overlay belongs for the frontmost app through the accessibility tree. It fills
 * in the window frame first, then the focused field and its caret, but only when the focused
 * element is a text area, combo box or text field and not a secure field. Any step that fails
 * returns what was gathered so far, so callers may get a window without a field, or a field
 * without a caret.
 */
#include "chat_focus/caret_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/frontmost_process.hpp"

namespace zx {

namespace {

// Rejects NaN or infinite values and empty sizes, so the overlay is never placed from unusable
// bounds.
std::optional<ScreenRect> usable(double x, double y, double width, double height) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    return std::nullopt;
  if (width <= 0.0 || height <= 0.0) return std::nullopt;
  return ScreenRect{x, y, width, height};
}

}  // namespace

FocusGeometry caret_bounds(const AxPorts& ports) {
  FocusGeometry geometry;
  if (!ports.ax.is_process_trusted()) return geometry;
  const auto front = frontmost_process(ports.workspace);
  if (!front) return geometry;
  const AxElement app = ports.ax.create_application(front->pid);
  if (!app) return geometry;
  (void)ports.ax.set_messaging_timeout(app, kCaretAxTimeoutSeconds);
  if (const AxElement window = ax_element_attribute(ports.ax, app, "AXFocusedWindow"))
    geometry.window = ax_element_frame(ports.ax, window);
  const AxElement focused = ax_element_attribute(ports.ax, app, "AXFocusedUIElement");
  if (!focused) return geometry;
  const std::string role = ax_string_attribute(ports.ax, focused, "AXRole");
  if (role != "AXTextArea" && role != "AXComboBox" && role != "AXTextField") return geometry;
  if (ax_string_attribute(ports.ax, focused, "AXSubrole") == "AXSecureTextField") return geometry;
  geometry.field = ax_element_frame(ports.ax, focused);
  const auto range = copy_ax_attribute(ports.ax, focused, "AXSelectedTextRange");
  const auto* text_range = range ? std::get_if<AxTextRange>(&*range) : nullptr;
  if (text_range == nullptr) return geometry;
  if (auto bounds = ports.ax.copy_bounds_for_range(focused, *text_range)) {
    // A collapsed caret can report zero width, so the width is raised to 1; a zero or negative
    // height still yields no caret.
    geometry.caret = usable(bounds->x, bounds->y, std::max(bounds->width, 1.0), bounds->height);
  }
  return geometry;
}

}  // namespace zx
