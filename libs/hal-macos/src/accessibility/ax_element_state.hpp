#pragma once

// Geometry and state of accessibility elements: containment up the parent chain and on screen, modal
// windows, and the enhanced interface that web-based applications need before they expose their tree.

#include "accessibility/accessibility_tree.hpp"

namespace zx {

// At most this many elements are compared walking up AXParent (the element and 63 ancestors).
inline constexpr int kMaxParentSteps = 64;

// The element equals the ancestor or the ancestor is found up the AXParent chain.
bool is_within_element(AccessibilityTree& ax, const AxElement& element, const AxElement& ancestor);
// False when the element's AXHidden reads true or either frame is absent; else whether the element's
// frame lies inside the container's, with one point of slack on every side.
bool frame_contains(AccessibilityTree& ax, const AxElement& element, const AxElement& container);
// AXModal reads true, AXSubrole is AXSystemDialog or AXDialog, or AXSheets is a non-empty array.
bool is_modal_window(AccessibilityTree& ax, const AxElement& window);
// Sets AXEnhancedUserInterface to true when it does not read true and is settable; errors are ignored.
void enable_enhanced_ui(AccessibilityTree& ax, const AxElement& application);

}  // namespace zx
