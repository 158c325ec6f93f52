#pragma once

// The elements a walk over an accessibility tree has already reached. An application's tree may list one
// element more than once (a group naming the window, or itself, among its children); a walk that took it
// again would go round and meet the same inputs over and over.

#include <cstddef>
#include <unordered_set>

#include "accessibility/accessibility_tree.hpp"

namespace zx {

class AxVisited {
 public:
  // A walk that starts at `root` has reached it.
  explicit AxVisited(const AxElement& root) { seen_.insert(root); }
  // True the first time the element is offered, false for every later offer of the same element.
  bool first_visit(const AxElement& element);

 private:
  struct Hash {
    std::size_t operator()(const AxElement& element) const noexcept { return element.hash(); }
  };
  std::unordered_set<AxElement, Hash> seen_;
};

}  // namespace zx
