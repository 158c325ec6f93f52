/*
 * Compares two byte strings for equality, touching every byte whenever the lengths match.
 */
#include "util/token_compare.hpp"

#include <cstddef>

namespace zx {

bool tokens_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Any differing byte leaves a set bit in difference.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace zx
