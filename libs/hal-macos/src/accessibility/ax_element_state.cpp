/*
 * Answers questions about elements through the typed readers: ancestry by walking AXParent,
 * containment of on-screen frames, whether a window is modal, and switching on the enhanced
 * interface. A read that fails always counts as no.
 */
#include "accessibility/ax_element_state.hpp"

#include "accessibility/ax_attributes.hpp"

namespace zx {

bool is_within_element(AccessibilityTree& ax, const AxElement& element, const AxElement& ancestor) {
  if (!element || !ancestor) return false;
  AxElement current = element;
  // At most kMaxParentSteps elements are compared, so a looping parent chain ends in false; a null
  // parent ends the walk early.
  for (int compared = 0; current && compared < kMaxParentSteps; ++compared) {
    if (current == ancestor) return true;
    current = ax_element_attribute(ax, current, "AXParent");
  }
  return false;
}

bool frame_contains(AccessibilityTree& ax, const AxElement& element, const AxElement& container) {
  // Comparing with true lets a missing AXHidden count as not hidden.
  if (ax_bool_attribute(ax, element, "AXHidden") == true) return false;
  const auto inner = ax_element_frame(ax, element);
  const auto outer = ax_element_frame(ax, container);
  if (!inner || !outer) return false;
  constexpr double kSlack = 1.0;
  // Example: a container at x 100 with width 200 accepts an element whose left edge is 99 and
  // right edge 301, but not 98.
  return inner->x >= outer->x - kSlack && inner->y >= outer->y - kSlack &&
         inner->x + inner->width <= outer->x + outer->width + kSlack &&
         inner->y + inner->height <= outer->y + outer->height + kSlack;
}

bool is_modal_window(AccessibilityTree& ax, const AxElement& window) {
  if (ax_bool_attribute(ax, window, "AXModal") == true) return true;
  const std::string subrole = ax_string_attribute(ax, window, "AXSubrole");
  if (subrole == "AXSystemDialog" || subrole == "AXDialog") return true;
  auto sheets = copy_ax_attribute(ax, window, "AXSheets");
  if (!sheets) return false;
  const auto* list = std::get_if<std::vector<AxElement>>(&*sheets);
  return list != nullptr && !list->empty();
}

void enable_enhanced_ui(AccessibilityTree& ax, const AxElement& application) {
  constexpr std::string_view kEnhanced = "AXEnhancedUserInterface";
  // No write when the attribute already reads true; otherwise only a settable attribute is
  // written, and the result of the write is discarded.
  if (ax_bool_attribute(ax, application, kEnhanced) == true) return;
  if (!ax_attribute_settable(ax, application, kEnhanced)) return;
  (void)ax.set_attribute_bool(application, kEnhanced, true);
}

}  // namespace zx
