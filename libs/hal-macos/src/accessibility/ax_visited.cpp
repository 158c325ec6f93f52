/*
 * A hash set of elements; the second result of insert tells whether the element was new.
 */
#include "accessibility/ax_visited.hpp"

namespace zx {

bool AxVisited::first_visit(const AxElement& element) {
  return seen_.insert(element).second;
}

}  // namespace zx
