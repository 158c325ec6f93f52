#pragma once

// Reading attributes of accessibility elements with fixed conventions: a call that fails, times out or
// answers an unexpected type gives the absent, empty or unknown value; no reader reports an error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/accessibility_tree.hpp"
#include "backend/backend_records.hpp"

namespace zx {

// Texts needing more bytes than this in UTF-8 are not copied.
inline constexpr std::size_t kMaxAxTextBytes = 511;
// Only this many entries of a children list are read.
inline constexpr std::size_t kMaxAxChildren = 128;

// The attribute's value when the call succeeds and yields one.
std::optional<AxValue> copy_ax_attribute(AccessibilityTree& ax, const AxElement& element,
                                         std::string_view name);
// The text of a string value that is valid UTF-8 of at most 511 bytes; nothing otherwise.
std::optional<std::string> cfstring_to_string(const AxValue& value);
// The value as text; empty when missing, not a string, not valid UTF-8 or longer than 511 bytes.
std::string ax_string_attribute(AccessibilityTree& ax, const AxElement& element, std::string_view name);
// True, false, or nothing when missing or not a boolean.
std::optional<bool> ax_bool_attribute(AccessibilityTree& ax, const AxElement& element, std::string_view name);
// A number value; nothing when missing or not a number.
std::optional<double> ax_number_attribute(AccessibilityTree& ax, const AxElement& element,
                                          std::string_view name);
// An element value; null when missing or not an element.
AxElement ax_element_attribute(AccessibilityTree& ax, const AxElement& element, std::string_view name);
// True only when the query succeeds and answers yes.
bool ax_attribute_settable(AccessibilityTree& ax, const AxElement& element, std::string_view name);
// From AXPosition and AXSize; present only when all four numbers are finite and the size is positive.
std::optional<ScreenRect> ax_element_frame(AccessibilityTree& ax, const AxElement& element);

struct AxChildren {
  std::vector<AxElement> elements;  // the first 128 entries of AXChildren
  bool truncated = false;           // there were more
};
// Empty when AXChildren is missing or not an array of elements.
AxChildren ax_children(AccessibilityTree& ax, const AxElement& element);

// AXRole, AXSubrole and AXIdentifier of an element, read together wherever a control is keyed by them.
struct AxIdentity {
  std::string role;
  std::string subrole;
  std::string identifier;
};
AxIdentity ax_identity(AccessibilityTree& ax, const AxElement& element);

}  // namespace zx
