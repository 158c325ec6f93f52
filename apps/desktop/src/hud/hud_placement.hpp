#pragma once

// Where the overlay window (the HUD) goes and how big it is: beside the text caret for nine-key entry,
// otherwise a corner or the centre of the work area of the monitor the user works on, 8 points inside
// its edges. A pure function of the monitors, the cursor, the focus geometry, the size and the anchors.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/backend_records.hpp"
#include "hud_commands/hud_commands.hpp"

namespace zx {

inline constexpr double kHudMargin = 8.0;
// A focused field taller than this (a large text view) places by its caret instead.
inline constexpr double kHudMaxFieldHeight = 110.0;

struct HudPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const HudPoint&) const = default;
};

// A monitor as the windowing system reports it: bounds and work area in physical pixels, and its scale
// factor (points = physical / scale).
struct HudMonitor {
  ScreenRect bounds;
  ScreenRect work_area;
  double scale = 1.0;
  bool operator==(const HudMonitor&) const = default;
};

// The default size of a kind ("toast" and any unknown kind: 460 × 90).
HudSize default_hud_size(std::string_view kind);
// The front end's reported size when there is one, else the default.
HudSize hud_size_for(std::string_view kind, const std::map<std::string, HudSize, std::less<>>& reported);

// The primary and fallback anchor names of a kind; only "nine_key" and "voice_status" read the setting
// "input_overlays", and only names spelled exactly as accepted replace a default.
struct HudAnchors {
  std::string primary;
  std::string fallback;
  bool operator==(const HudAnchors&) const = default;
};
HudAnchors hud_anchors(std::string_view kind, const std::optional<nlohmann::json>& input_overlays);

struct HudPlacementInput {
  std::string_view kind;
  HudSize size;
  FocusGeometry focus;
  // Nothing: the monitor list could not be had.
  std::optional<std::vector<HudMonitor>> monitors;
  // The mouse cursor in physical pixels, when known.
  std::optional<HudPoint> cursor;
  // Index into `monitors` of the main display's monitor, when known.
  std::optional<std::size_t> main_monitor;
  std::optional<nlohmann::json> input_overlays;
};

// The top-left corner in logical points, or nothing when the window can only be centred. Monitors with a
// scale that is not positive and finite or with an empty work area are passed over; focus rectangles with
// non-finite values count as absent, so the answer is always finite.
std::optional<HudPoint> place_hud(const HudPlacementInput& input);

}  // namespace zx
