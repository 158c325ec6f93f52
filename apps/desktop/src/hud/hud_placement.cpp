/*
 * Picks the top-left point of a HUD window on screen. place_hud drops non-finite focus rectangles
 * and picks a monitor: first by the centre of the caret, field or window, then by the cursor, then
 * the main monitor. It then bounds the HUD's corner inside that monitor's work area, in points,
 * with a margin. hud_anchors gives each kind a primary and fallback anchor, and some keys in
 * input_overlays may override them. An "input" anchor places the HUD below or above the focused
 * text, falling back to a corner when that fails.
 */
#include "hud/hud_placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace zx {
namespace {

struct KindSize {
  std::string_view kind;
  HudSize size;
};
// Sizes used when the front end has reported none for a kind; every other kind gets kOtherSize.
constexpr std::array<KindSize, 6> kDefaultSizes = {{{"grid", {560, 480}},
                                                    {"nine_key", {480, 180}},
                                                    {"mouse_move", {340, 118}},
                                                    {"cheat_sheet", {560, 480}},
                                                    {"app_switcher", {460, 120}},
                                                    {"voice_status", {300, 96}}}};
constexpr HudSize kOtherSize{460, 90};

// Only the primary anchor may be "input"; the fallback must be a corner, so it never depends on
// focus.
constexpr std::array<std::string_view, 5> kPrimaryNames = {"input", "top_left", "top_right", "bottom_left",
                                                           "bottom_right"};
constexpr std::array<std::string_view, 4> kFallbackNames = {"top_left", "top_right", "bottom_left",
                                                            "bottom_right"};

bool finite_rect(const ScreenRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

std::optional<ScreenRect> usable(const std::optional<ScreenRect>& r) {
  return r && finite_rect(*r) ? r : std::nullopt;
}

// A monitor counts only with a finite positive scale, finite rectangles and a work area of
// positive size.
bool usable_monitor(const HudMonitor& m) {
  return std::isfinite(m.scale) && m.scale > 0 && finite_rect(m.bounds) && finite_rect(m.work_area) &&
         m.work_area.width > 0 && m.work_area.height > 0;
}

// Left and top edges inclusive, right and bottom exclusive.
bool contains(const ScreenRect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Divides by the scale, so bounds 0,0 2880x1800 at scale 2 become 0,0 1440x900.
ScreenRect in_points(const ScreenRect& r, double scale) {
  return {r.x / scale, r.y / scale, r.width / scale, r.height / scale};
}

double clamp_to(double v, double lo, double hi) {
  return std::min(hi, std::max(lo, v));
}

// Replaces anchor only when the key holds a string from accepted; a missing, non-string or unknown
// value keeps the default.
void override_anchor(const nlohmann::json& overlays, const char* key,
                     std::span<const std::string_view> accepted, std::string& anchor) {
  const auto it = overlays.find(key);
  if (it == overlays.end() || !it->is_string()) {
    return;
  }
  const auto& text = it->get_ref<const std::string&>();
  if (std::ranges::find(accepted, text) != accepted.end()) {
    anchor = text;
  }
}

// left..right and top..bottom are the allowed range of the HUD's top-left corner.
struct Limits {
  ScreenRect work;  // points
  double left, top, right, bottom;
};

// Uses the field if it is no taller than kHudMaxFieldHeight, otherwise the caret, otherwise the
// tall field. The chosen rectangle must overlap the work area. x follows the caret when there is
// one. The HUD goes below the rectangle if that fits, else above it, else nothing is returned.
std::optional<HudPoint> input_placement(const FocusGeometry& focus, const Limits& l, HudSize size) {
  std::optional<ScreenRect> r;
  if (focus.field && focus.field->height <= kHudMaxFieldHeight) {
    r = focus.field;
  } else if (focus.caret) {
    r = focus.caret;
  } else {
    r = focus.field;
  }
  if (!r) {
    return std::nullopt;
  }
  const ScreenRect& w = l.work;
  // The overlap test is strict: a rectangle only touching the work area's edge counts as outside.
  if (!(w.x + w.width > r->x && r->x + r->width > w.x && w.y + w.height > r->y && r->y + r->height > w.y)) {
    return std::nullopt;
  }
  const double x = clamp_to(focus.caret ? focus.caret->x : r->x, l.left, l.right);
  const double below = r->y + r->height + kHudMargin;
  if (below <= l.bottom) {
    // Raising to top keeps the HUD inside when the rectangle lies above the work area.
    return HudPoint{x, std::max(below, l.top)};
  }
  const double above = r->y - kHudMargin - size.height;
  if (above >= l.top) {
    return HudPoint{x, above};
  }
  return std::nullopt;
}

// "center" centres the HUD in the work area within the limits. Other names pick right or left by
// their suffix and bottom or top by their prefix, so "bottom_right" gives right,bottom.
HudPoint named_placement(std::string_view name, const Limits& l, HudSize size) {
  if (name == "center") {
    return {clamp_to(l.work.x + (l.work.width - size.width) / 2, l.left, l.right),
            clamp_to(l.work.y + (l.work.height - size.height) / 2, l.top, l.bottom)};
  }
  return {name.ends_with("right") ? l.right : l.left, name.starts_with("bottom") ? l.bottom : l.top};
}

const HudMonitor* choose_monitor(const HudPlacementInput& input, const FocusGeometry& focus) {
  const auto& monitors = *input.monitors;
  // Preference order for the reference rectangle: caret, then field, then window.
  const auto& reference = focus.caret ? focus.caret : focus.field ? focus.field : focus.window;
  if (reference) {
    const double cx = reference->x + reference->width / 2;
    const double cy = reference->y + reference->height / 2;
    for (const auto& m : monitors) {
      if (usable_monitor(m) && contains(in_points(m.bounds, m.scale), cx, cy)) {
        return &m;
      }
    }
  }
  if (input.cursor) {
    for (const auto& m : monitors) {
      // The cursor is tested against the monitor bounds as given, without dividing by scale.
      if (usable_monitor(m) && contains(m.bounds, input.cursor->x, input.cursor->y)) {
        return &m;
      }
    }
  }
  // main_monitor is an index; it is used only if it is in range and that monitor is usable.
  if (input.main_monitor && *input.main_monitor < monitors.size() &&
      usable_monitor(monitors[*input.main_monitor])) {
    return &monitors[*input.main_monitor];
  }
  return nullptr;
}

}  // namespace

HudSize default_hud_size(std::string_view kind) {
  const auto it = std::ranges::find(kDefaultSizes, kind, &KindSize::kind);
  return it == kDefaultSizes.end() ? kOtherSize : it->size;
}

// A reported size wins over the default; place_hud checks it for finiteness afterwards.
HudSize hud_size_for(std::string_view kind, const std::map<std::string, HudSize, std::less<>>& reported) {
  const auto it = reported.find(kind);
  return it == reported.end() ? default_hud_size(kind) : it->second;
}

// Only nine_key and voice_status take overrides, from their own position and fallback keys.
// mouse_move and app_switcher stay top_right, and every other kind is centred.
HudAnchors hud_anchors(std::string_view kind, const std::optional<nlohmann::json>& input_overlays) {
  HudAnchors anchors;
  const char* primary_key = nullptr;
  const char* fallback_key = nullptr;
  if (kind == "nine_key") {
    anchors = {"input", "bottom_right"};
    primary_key = "nine_position";
    fallback_key = "nine_fallback";
  } else if (kind == "voice_status") {
    anchors = {"top_right", "top_right"};
    primary_key = "voice_position";
    fallback_key = "voice_fallback";
  } else if (kind == "mouse_move" || kind == "app_switcher") {
    anchors = {"top_right", "top_right"};
  } else {
    anchors = {"center", "center"};
  }
  if (primary_key && input_overlays && input_overlays->is_object()) {
    override_anchor(*input_overlays, primary_key, kPrimaryNames, anchors.primary);
    override_anchor(*input_overlays, fallback_key, kFallbackNames, anchors.fallback);
  }
  return anchors;
}

std::optional<HudPoint> place_hud(const HudPlacementInput& input) {
  // Without a monitor list there is nowhere to place the HUD.
  if (!input.monitors) {
    return std::nullopt;
  }
  const FocusGeometry focus{usable(input.focus.field), usable(input.focus.caret), usable(input.focus.window)};
  const HudMonitor* monitor = choose_monitor(input, focus);
  if (!monitor) {
    return std::nullopt;
  }
  // A size the front end reported can be anything; the window keeps a finite place all the same.
  const bool size_ok = std::isfinite(input.size.width) && std::isfinite(input.size.height) &&
                       input.size.width >= 0 && input.size.height >= 0;
  // A non-finite or negative reported size is replaced by the kind's default.
  const HudSize size = size_ok ? input.size : default_hud_size(input.kind);
  Limits l;
  l.work = in_points(monitor->work_area, monitor->scale);
  l.left = l.work.x + kHudMargin;
  l.top = l.work.y + kHudMargin;
  // When the HUD is wider than the work area minus the margins, right falls back to left, pinning
  // the HUD to the left margin. Example: a work area 1440 wide at x 0 gives right = 1440 −
  // kHudMargin − 460 for a 460-wide HUD.
  l.right = std::max(l.work.x + l.work.width - kHudMargin - size.width, l.left);
  l.bottom = std::max(l.work.y + l.work.height - kHudMargin - size.height, l.top);

  const HudAnchors anchors = hud_anchors(input.kind, input.input_overlays);
  if (anchors.primary == "input") {
    if (auto placed = input_placement(focus, l, size)) {
      return placed;
    }
    return named_placement(anchors.fallback, l, size);
  }
  return named_placement(anchors.primary, l, size);
}

}  // namespace zx
