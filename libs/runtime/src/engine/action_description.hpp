#pragma once

// The short display text of an action, as overlays, the cheat sheet and the grid show it.

#include <string>

#include "model/action.hpp"

namespace zx {

inline constexpr std::size_t kTextPreviewChars = 12;

std::string describe_action(const Action& action);

}  // namespace zx
