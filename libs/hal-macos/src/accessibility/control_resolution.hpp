#pragma once

// Finding a learned control (UiElementSpec) again in a window: a bounded breadth-first walk that matches
// the structural signature exactly, else the older signature form, else (for specs without a signature)
// the label, and refuses whenever the answer is not certainly one element.

#include <cstdint>
#include <expected>
#include <string>

#include "accessibility/accessibility_tree.hpp"
#include "base/clock.hpp"
#include "model/action.hpp"

namespace zx {

inline constexpr std::size_t kResolveMaxElements = 900;
inline constexpr std::uint64_t kResolveBudgetMs = 600;
inline constexpr int kResolveMaxDepth = 48;

// The one element of the window the spec names (its reference is the caller's), or one of the five
// messages, each naming the spec's label.
std::expected<AxElement, std::string> resolve_ui_element_spec(AccessibilityTree& ax, Clock& clock,
                                                              const AxElement& window,
                                                              const UiElementSpec& spec);

}  // namespace zx
