/*
 * Answers that no user is logged in at the console on this machine.
 */
#include "console_user/console_user.hpp"

namespace zx {

std::optional<unsigned> SystemConsoleUser::console_user_uid() const {
  return std::nullopt;
}

}  // namespace zx
