/*
 * Joins the system category's message for `err` with the number itself.
 */
#include "base/errno_text.hpp"

#include <system_error>

namespace zx {

std::string errno_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace zx
