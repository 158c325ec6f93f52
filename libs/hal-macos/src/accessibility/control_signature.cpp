/*
 * Builds the structural signature of a control: its role, subrole, identifier, a description and
 * its index among equal siblings, joined with role|identifier entries of its ancestors and hashed
 * into SHA-256 hex. describe_ax_element picks the description, signature_sibling_index counts
 * equal earlier siblings, and SignatureAncestors caches ancestor chains per parent.
 * structural_signature combines them once; the resolver uses the same pieces during its walk, so
 * both must build entries identically for digests to be equal.
 */
#include "accessibility/control_signature.hpp"

#include "accessibility/ax_text.hpp"
#include "base/sha256.hpp"

namespace zx {

namespace {

bool has_placeholder_description(std::string_view role) {
  return role == "AXWebArea" || role == "AXTextArea" || role == "AXComboBox" || role == "AXTextField" ||
         role == "AXSearchField";
}

bool ends_signature_chain(std::string_view role) {
  return role == "AXWindow" || role == "AXApplication";
}

}  // namespace

std::string describe_ax_element(AccessibilityTree& ax, const AxElement& element, std::string_view role) {
  // For these roles only the placeholder counts; a title is never used, and an empty placeholder
  // gives an empty description.
  if (has_placeholder_description(role)) {
    return collapse_whitespace(ax_string_attribute(ax, element, "AXPlaceholderValue"));
  }
  // The first text that stays non-empty after collapsing wins, in this order.
  for (std::string_view name : {"AXTitle", "AXDescription", "AXHelp"}) {
    std::string text = collapse_whitespace(ax_string_attribute(ax, element, name));
    if (!text.empty()) return text;
  }
  AxChildren children = ax_children(ax, element);
  // Only the first kDescriptionChildren children are looked at, and only static-text ones, title
  // before value.
  const std::size_t count = std::min(children.elements.size(), kDescriptionChildren);
  for (std::size_t i = 0; i < count; ++i) {
    const AxElement& child = children.elements[i];
    if (ax_string_attribute(ax, child, "AXRole") != "AXStaticText") continue;
    for (std::string_view name : {"AXTitle", "AXValue"}) {
      std::string text = collapse_whitespace(ax_string_attribute(ax, child, name));
      if (!text.empty()) return text;
    }
  }
  return {};
}

std::vector<std::string> SignatureAncestors::above(const AxElement& parent) {
  std::vector<std::string> entries;
  AxElement current = parent;
  // Climbs AXParent until a window or application role, a null parent, or kMaxSignatureAncestors
  // entries.
  while (current && entries.size() < static_cast<std::size_t>(kMaxSignatureAncestors)) {
    // An already cached chain is appended, cut to the room left, and the climb stops there.
    if (auto known = chains_.find(current.ref()); known != chains_.end()) {
      const auto& chain = known->second.second;
      const std::size_t take = std::min(chain.size(), kMaxSignatureAncestors - entries.size());
      entries.insert(entries.end(), chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(take));
      break;
    }
    const std::string role = ax_string_attribute(ax_, current, "AXRole");
    entries.push_back(role + "|" + ax_string_attribute(ax_, current, "AXIdentifier"));
    // The window or application entry is kept before the climb stops.
    if (ends_signature_chain(role)) break;
    current = ax_element_attribute(ax_, current, "AXParent");
  }
  // Stored under the parent's ref, with the element kept alongside; a repeat call replaces the
  // entry.
  if (parent) chains_.insert_or_assign(parent.ref(), std::pair{parent, entries});
  return entries;
}

std::string signature_entry(const AxIdentity& identity, std::string_view description, std::size_t k) {
  // Example: AXButton, empty subrole, identifier ok, description Save and k 2 give
  // "AXButton||ok|Save#2".
  return older_signature_entry(identity, description) + "#" + std::to_string(k);
}

std::string older_signature_entry(const AxIdentity& identity, std::string_view label) {
  return identity.role + "|" + identity.subrole + "|" + identity.identifier + "|" + std::string(label);
}

std::string signature_digest(std::string_view own_entry, const std::vector<std::string>& ancestors) {
  std::string joined(own_entry);
  for (const std::string& entry : ancestors) {
    // Ancestor entries follow nearest first, each after a '>'.
    joined.push_back('>');
    joined.append(entry);
  }
  return sha256_hex(joined);
}

std::size_t signature_sibling_index(AccessibilityTree& ax, const AxElement& element, const AxElement& parent,
                                    const AxIdentity& identity, std::string_view description) {
  // An element without a parent gets index 0.
  if (!parent) return 0;
  std::size_t k = 0;
  // Only siblings before the element are counted; when it is not among the 128 read, every equal
  // sibling there is counted.
  for (const AxElement& sibling : ax_children(ax, parent).elements) {
    if (sibling == element) break;
    const AxIdentity other = ax_identity(ax, sibling);
    if (other.role == identity.role && other.subrole == identity.subrole &&
        other.identifier == identity.identifier &&
        describe_ax_element(ax, sibling, other.role) == description) {
      ++k;
    }
  }
  return k;
}

std::string structural_signature(AccessibilityTree& ax, const AxElement& element, std::string_view role,
                                 std::string_view description) {
  // The role comes from the caller and is not read again.
  AxIdentity identity{std::string(role), ax_string_attribute(ax, element, "AXSubrole"),
                      ax_string_attribute(ax, element, "AXIdentifier")};
  const AxElement parent = ax_element_attribute(ax, element, "AXParent");
  const std::size_t k = signature_sibling_index(ax, element, parent, identity, description);
  // A fresh SignatureAncestors, so nothing is cached from earlier calls.
  SignatureAncestors ancestors(ax);
  return signature_digest(signature_entry(identity, description, k), ancestors.above(parent));
}

}  // namespace zx
