#pragma once

// What a picked control is remembered by: its description (the text a user reads on it) and its
// structural signature, the SHA-256 of its own entry (role, subrole, identifier, description and its
// index among equal siblings) and one entry per ancestor up to its window. Also the older signature
// form, without the index and with the short label, that controls saved earlier carry.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accessibility/accessibility_tree.hpp"
#include "accessibility/ax_attributes.hpp"

namespace zx {

inline constexpr int kMaxSignatureAncestors = 12;
// Children read for a description taken from a static-text child.
inline constexpr std::size_t kDescriptionChildren = 4;

// For text inputs and web areas the collapsed placeholder (possibly empty); for other roles the first
// non-empty collapsed AXTitle, AXDescription or AXHelp, else the title or value of one of the first four
// children that is static text; else empty.
std::string describe_ax_element(AccessibilityTree& ax, const AxElement& element, std::string_view role);

// The ancestor entries ("role|identifier") of elements, up AXParent, at most 12, ending after the first
// AXWindow or AXApplication. One walk over a window asks for many elements with shared parents, so the
// chains already read are kept (with their elements, so the references stay distinct) for reuse.
class SignatureAncestors {
 public:
  explicit SignatureAncestors(AccessibilityTree& ax) : ax_(ax) {}
  // The entries above `element`, whose AXParent is `parent` (null: none).
  std::vector<std::string> above(const AxElement& parent);

 private:
  AccessibilityTree& ax_;
  std::map<std::uintptr_t, std::pair<AxElement, std::vector<std::string>>> chains_;
};

// The own entry of the signature: "role|subrole|identifier|description#k".
std::string signature_entry(const AxIdentity& identity, std::string_view description, std::size_t k);
// The own entry of the older form: "role|subrole|identifier|label".
std::string older_signature_entry(const AxIdentity& identity, std::string_view label);
// SHA-256 hex of the own entry and the ancestor entries joined with ">".
std::string signature_digest(std::string_view own_entry, const std::vector<std::string>& ancestors);

// How many of the element's siblings before it (among the parent's first 128 children) have its role,
// subrole, identifier and description; 0 without a parent.
std::size_t signature_sibling_index(AccessibilityTree& ax, const AxElement& element, const AxElement& parent,
                                    const AxIdentity& identity, std::string_view description);

// The structural signature: 64 lower-case hex digits.
std::string structural_signature(AccessibilityTree& ax, const AxElement& element, std::string_view role,
                                 std::string_view description);

}  // namespace zx
