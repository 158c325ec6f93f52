#pragma once

// The rows of the cheat sheet: what each button of a profile does, with an app layer applied.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/overlay_state.hpp"
#include "model/library.hpp"

namespace zx {

// A fraction of the photo in thousandths: rounded half away from zero, saturated to 32 bits, NaN 0.
std::int32_t rect_thousandths(double fraction);

// One entry per button in order, without the fixed buttons "tv-tv" and "tv-power".
std::vector<CheatSheetEntry> build_cheat_sheet_entries(std::span<const Button> buttons,
                                                       const AppLayer* layer);

}  // namespace zx
