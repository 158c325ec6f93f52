/*
 * Turns a profile's buttons into cheat sheet rows. Each button gets the app layer applied, and its
 * tap, double-press and hold actions are described.
 */
#include "engine/cheat_sheet.hpp"

#include <cmath>
#include <limits>

#include "engine/action_description.hpp"
#include "engine/press_gesture.hpp"
#include "model/key_ids.hpp"

namespace zx {

std::int32_t rect_thousandths(double fraction) {
  // For example, 0.2505 scales to 250.5 and rounds to 251. Infinities go on to the saturation
  // checks below.
  const double scaled = std::round(fraction * 1000.0);
  if (std::isnan(scaled)) return 0;
  if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(scaled);
}

std::vector<CheatSheetEntry> build_cheat_sheet_entries(std::span<const Button> buttons,
                                                       const AppLayer* layer) {
  std::vector<CheatSheetEntry> entries;
  for (const Button& button : buttons) {
    // Non-rebindable roles are skipped, so there may be fewer entries than buttons, but they keep
    // the buttons' order.
    if (!is_rebindable_role(button.id)) continue;
    const Button resolved = resolve_layer_button(button, layer);
    CheatSheetEntry entry;
    entry.name = resolved.name;
    entry.tap = describe_action(resolved.action);
    entry.double_press = describe_action(resolved.double_action);
    entry.hold = describe_action(resolved.long_action);
    // Each of the four rect fractions is converted on its own.
    for (std::size_t i = 0; i < 4; ++i) entry.rect[i] = rect_thousandths(resolved.rect[i]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace zx
