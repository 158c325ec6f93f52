/*
 * Finds a learned control again by walking the window breadth first, computing for each element
 * the identity, description, sibling index and ancestor chain that control_signature uses, and
 * sorting matches into exact, older and label lists. The walk stops at the element count, time
 * budget or depth limit, and any cut marks the result incomplete. A fixed order of checks then
 * picks one element or a message. One SignatureAncestors serves the whole walk, so each parent's
 * ancestor chain is read once.
 */
#include "accessibility/control_resolution.hpp"

#include <deque>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_text.hpp"
#include "accessibility/control_signature.hpp"
#include "accessibility/ui_automation_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Two are enough to tell one label match from several.
constexpr std::size_t kMaxLabelMatches = 2;

// Elements with these roles are matched but their children are never read.
bool is_walk_leaf(std::string_view role) {
  return role == "AXImage" || role == "AXScrollBar" || role == "AXStaticText";
}

// The children of one element as the walk queued them. Siblings are visited one after another, so the
// index among equal siblings is counted as they come, without reading the siblings again.
struct SiblingGroup {
  AxElement parent;
  // Keyed by role, subrole, identifier and description; the value counts how many siblings with
  // that key the walk has passed so far.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, std::size_t> seen;
};

struct Queued {
  AxElement element;
  int depth = 0;
  std::shared_ptr<SiblingGroup> group;
};

}  // namespace

std::expected<AxElement, std::string> resolve_ui_element_spec(AccessibilityTree& ax, Clock& clock,
                                                              const AxElement& window,
                                                              const UiElementSpec& spec) {
  const std::uint64_t started = clock.now_ms();
  SignatureAncestors ancestors(ax);
  std::vector<AxElement> exact;
  std::vector<AxElement> older;
  std::vector<AxElement> by_label;
  bool complete = true;
  std::size_t visited = 0;

  std::deque<Queued> queue;
  // The window has no group, so its index comes from signature_sibling_index.
  queue.push_back({window, 0, nullptr});
  while (!queue.empty()) {
    // Checked before each element: once 900 are visited or 600 ms have passed, the rest of the
    // queue is abandoned and complete turns false.
    if (visited >= kResolveMaxElements || clock.now_ms() - started >= kResolveBudgetMs) {
      complete = false;
      break;
    }
    Queued item = std::move(queue.front());
    queue.pop_front();
    ++visited;

    const AxIdentity identity = ax_identity(ax, item.element);
    const std::string description = describe_ax_element(ax, item.element, identity.role);
    const std::string label = short_label(description);
    std::size_t walk_index = 0;
    if (item.group) {
      // Post-increment gives the first sibling with a key 0 and the second 1, the same count
      // signature_sibling_index makes over earlier siblings.
      walk_index = item.group->seen[{identity.role, identity.subrole, identity.identifier, description}]++;
    }

    const bool role_matches = spec.role.empty() || spec.role == identity.role;
    // A spec with a signature never falls back to label matching, even when nothing matches its
    // signature.
    if (role_matches && !spec.signature.empty()) {
      const AxElement parent = ax_element_attribute(ax, item.element, "AXParent");
      // The index counts siblings under AXParent; the walk's own count holds when that is the walk's parent.
      const std::size_t k = item.group && parent == item.group->parent
                                ? walk_index
                                : signature_sibling_index(ax, item.element, parent, identity, description);
      const std::vector<std::string> above = ancestors.above(parent);
      if (signature_digest(signature_entry(identity, description, k), above) == spec.signature) {
        exact.push_back(item.element);
      } else if (signature_digest(older_signature_entry(identity, label), above) == spec.signature) {
        older.push_back(item.element);
      }
    } else if (role_matches && !spec.label.empty() && label == spec.label &&
               by_label.size() < kMaxLabelMatches) {
      by_label.push_back(item.element);
    }

    if (is_walk_leaf(identity.role)) continue;
    AxChildren children = ax_children(ax, item.element);
    if (children.elements.empty()) continue;
    // A childless element leaves complete alone; one at depth 48 with children has them dropped
    // and marks the walk incomplete.
    if (item.depth >= kResolveMaxDepth) {
      complete = false;
      continue;
    }
    if (children.truncated) complete = false;
    // All siblings share one group, which is freed when the last of them leaves the queue.
    auto group = std::make_shared<SiblingGroup>();
    group->parent = item.element;
    for (AxElement& child : children.elements) queue.push_back({std::move(child), item.depth + 1, group});
  }
  queue.clear();

  // An exact match is taken even from a cut-short walk, while a single older or label match needs
  // a complete one; one older match after the 600 ms budget gives kOlderIncomplete.
  if (exact.size() == 1) return std::move(exact.front());
  if (exact.size() > 1) return std::unexpected(fill_message(ax_msg::kSeveralExact, spec.label));
  if (older.size() == 1 && complete) return std::move(older.front());
  if (older.size() == 1) return std::unexpected(fill_message(ax_msg::kOlderIncomplete, spec.label));
  if (older.size() > 1) return std::unexpected(fill_message(ax_msg::kSeveralOlder, spec.label));
  if (by_label.size() == 1 && complete) return std::move(by_label.front());
  // Two label matches, or one from an incomplete walk, both give kLabelAmbiguous.
  if (!by_label.empty()) return std::unexpected(fill_message(ax_msg::kLabelAmbiguous, spec.label));
  return std::unexpected(fill_message(ax_msg::kControlNotFound, spec.label));
}

}  // namespace zx
