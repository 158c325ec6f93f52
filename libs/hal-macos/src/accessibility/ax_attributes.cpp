/*
 * Reads typed attribute values from accessibility elements, folding every failure into an absent
 * or empty result. copy_ax_attribute is the one path every reader here takes into the tree; each
 * typed reader then keeps the value only when the variant holds the alternative it expects.
 * ax_element_frame joins two reads into a rectangle, ax_children caps a children list, and
 * ax_identity groups three text reads.
 */
#include "accessibility/ax_attributes.hpp"

#include <cmath>

#include "util/utf8.hpp"

namespace zx {

std::optional<AxValue> copy_ax_attribute(AccessibilityTree& ax, const AxElement& element,
                                         std::string_view name) {
  // A null element is refused before any call into the tree.
  if (!element) return std::nullopt;
  auto value = ax.copy_attribute_value(element, name);
  if (!value) return std::nullopt;
  // The value is moved out of the optional rather than copied.
  return std::move(*value);
}

std::optional<std::string> cfstring_to_string(const AxValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  // Over-long or ill-formed text is rejected whole, never cut down; 512 valid bytes give nothing.
  if (text == nullptr || text->size() > kMaxAxTextBytes || !is_valid_utf8(*text)) return std::nullopt;
  return *text;
}

std::string ax_string_attribute(AccessibilityTree& ax, const AxElement& element, std::string_view name) {
  auto value = copy_ax_attribute(ax, element, name);
  if (!value) return {};
  // Missing, non-string and rejected text all give the same empty string, so callers cannot tell
  // them apart.
  return cfstring_to_string(*value).value_or(std::string());
}

std::optional<bool> ax_bool_attribute(AccessibilityTree& ax, const AxElement& element,
                                      std::string_view name) {
  auto value = copy_ax_attribute(ax, element, name);
  if (!value) return std::nullopt;
  // Only the bool alternative is accepted; a number 1 gives nothing.
  if (const bool* b = std::get_if<bool>(&*value)) return *b;
  return std::nullopt;
}

std::optional<double> ax_number_attribute(AccessibilityTree& ax, const AxElement& element,
                                          std::string_view name) {
  auto value = copy_ax_attribute(ax, element, name);
  if (!value) return std::nullopt;
  if (const double* n = std::get_if<double>(&*value)) return *n;
  return std::nullopt;
}

AxElement ax_element_attribute(AccessibilityTree& ax, const AxElement& element, std::string_view name) {
  auto value = copy_ax_attribute(ax, element, name);
  if (!value) return {};
  if (auto* found = std::get_if<AxElement>(&*value)) return std::move(*found);
  return {};
}

bool ax_attribute_settable(AccessibilityTree& ax, const AxElement& element, std::string_view name) {
  if (!element) return false;
  auto settable = ax.is_attribute_settable(element, name);
  // A failed query counts as not settable.
  return settable && *settable;
}

std::optional<ScreenRect> ax_element_frame(AccessibilityTree& ax, const AxElement& element) {
  auto position = copy_ax_attribute(ax, element, "AXPosition");
  auto size = copy_ax_attribute(ax, element, "AXSize");
  if (!position || !size) return std::nullopt;
  const auto* p = std::get_if<AxPoint>(&*position);
  const auto* s = std::get_if<AxSize>(&*size);
  if (p == nullptr || s == nullptr) return std::nullopt;
  // NaN or infinity in any of the four numbers rejects the whole frame.
  for (double n : {p->x, p->y, s->width, s->height}) {
    if (!std::isfinite(n)) return std::nullopt;
  }
  // A zero width or height is rejected as well, even with a finite position.
  if (s->width <= 0.0 || s->height <= 0.0) return std::nullopt;
  return ScreenRect{p->x, p->y, s->width, s->height};
}

AxChildren ax_children(AccessibilityTree& ax, const AxElement& element) {
  AxChildren children;
  auto value = copy_ax_attribute(ax, element, "AXChildren");
  if (!value) return children;
  auto* list = std::get_if<std::vector<AxElement>>(&*value);
  if (list == nullptr) return children;
  // With 130 entries the first 128 are kept and truncated is set; exactly 128 entries keep all and
  // leave it false.
  children.truncated = list->size() > kMaxAxChildren;
  if (children.truncated) list->resize(kMaxAxChildren);  // the rest are released here
  children.elements = std::move(*list);
  return children;
}

AxIdentity ax_identity(AccessibilityTree& ax, const AxElement& element) {
  // Three independent reads; any that fails leaves its field empty without affecting the others.
  return AxIdentity{ax_string_attribute(ax, element, "AXRole"), ax_string_attribute(ax, element, "AXSubrole"),
                    ax_string_attribute(ax, element, "AXIdentifier")};
}

}  // namespace zx
