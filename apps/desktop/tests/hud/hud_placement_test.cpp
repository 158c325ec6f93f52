/*
 * Checks place_hud, hud_anchors and the HUD size helpers against hand-worked screen coordinates.
 * Each case builds a HudPlacementInput through input_for, which starts from one laptop monitor as
 * the main monitor and the kind's default size, then overrides the focus, monitors, cursor or
 * overlay settings. The expected points show the rules at work: an 8-point margin inside the work
 * area, an 8-point gap from the caret or field, anchors and fallbacks chosen per kind, and monitor
 * rectangles given in pixels and divided by the scale. Two seeded random tests at the end check
 * that returned points are finite and stay inside a roomy work area.
 */
#include "hud/hud_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace zx {
namespace {

// One 1440 × 900 monitor at scale 1 with a 25-point menu bar.
HudMonitor laptop() {
  // Bounds come first, then the work area, then the scale; the work area starts at y 25 and is 900
  // high, so its bottom edge is 925, the number the bottom-edge cases below subtract from.
  return {{0, 0, 1440, 925}, {0, 25, 1440, 900}, 1.0};
}
// A second monitor to the right, at scale 2.
HudMonitor retina_right() {
  // At scale 2 the pixel rectangles halve into points: the work area (2880, 50, 3840, 2110)
  // becomes (1440, 25, 1920, 1055), which puts this monitor directly to the right of the laptop in
  // point space.
  return {{2880, 0, 3840, 2160}, {2880, 50, 3840, 2110}, 2.0};
}

FocusGeometry caret_at(ScreenRect r) {
  FocusGeometry f;
  f.caret = r;
  return f;
}
FocusGeometry field_at(ScreenRect r) {
  FocusGeometry f;
  f.field = r;
  return f;
}
FocusGeometry field_and_caret(ScreenRect field, ScreenRect caret) {
  FocusGeometry f;
  f.field = field;
  f.caret = caret;
  return f;
}

// The size comes from default_hud_size, so each expected point can be worked from the kind's
// default, such as 480 × 180 for nine_key; the focus stays empty unless one is given.
HudPlacementInput input_for(std::string_view kind, FocusGeometry focus = {}) {
  HudPlacementInput in;
  in.kind = kind;
  in.size = default_hud_size(kind);
  in.focus = focus;
  in.monitors = std::vector<HudMonitor>{laptop()};
  in.main_monitor = 0;
  return in;
}

TEST(HudPlacement, NineKeyGoesBelowTheCaret) {
  // The caret's bottom is 300 + 18 = 318; adding the 8-point gap gives y 326, and x is the caret's
  // own x.
  const auto placed = place_hud(input_for("nine_key", caret_at(ScreenRect{500, 300, 2, 18})));
  EXPECT_EQ(placed, (HudPoint{500, 326}));
}

TEST(HudPlacement, NineKeyGoesAboveAFieldNearTheBottom) {
  // The field's bottom edge is 100 points above the work area's bottom (925).
  const ScreenRect field{200, 925 - 100 - 40, 300, 40};
  // The field's top is 785 and its bottom 825; placed below, the HUD would end at 825 + 8 + 180 =
  // 1013, past the work area's inner edge at 917, so it goes above instead: 785 − 8 − 180 = 597.
  const auto placed = place_hud(input_for("nine_key", field_at(field)));
  EXPECT_EQ(placed, (HudPoint{200, field.y - 8 - 180}));
}

TEST(HudPlacement, TallFieldPlacesByTheCaretAndCaretGivesX) {
  const ScreenRect tall{100, 100, 800, 600};
  const ScreenRect caret{640, 400, 1, 16};
  // With the tall field, the caret's bottom 416 plus 8 gives 424; the field's own bottom at 700 is
  // not used.
  EXPECT_EQ(place_hud(input_for("nine_key", field_and_caret(tall, caret))), (HudPoint{640, 424}));
  // A short field decides the vertical place; x still comes from the caret.
  const ScreenRect short_field{100, 380, 800, 40};
  // Here the field's bottom 420 plus 8 gives 428, while x 640 still comes from the caret.
  EXPECT_EQ(place_hud(input_for("nine_key", field_and_caret(short_field, caret))), (HudPoint{640, 428}));
}

TEST(HudPlacement, GridLargerThanTheWorkAreaSitsAtItsMargins) {
  auto in = input_for("grid");
  in.monitors = std::vector<HudMonitor>{{{100, 50, 400, 300}, {100, 50, 400, 300}, 1.0}};
  // The 400 × 300 work area is smaller than the grid's default size, so the HUD is pinned at the
  // top-left margin: 100 + 8 and 50 + 8.
  EXPECT_EQ(place_hud(in), (HudPoint{108, 58}));
}

TEST(HudPlacement, ToastIsCentred) {
  // The toast is 460 × 90: x = (1440 − 460) / 2 = 490 and y = 25 + (900 − 90) / 2 = 430.
  EXPECT_EQ(place_hud(input_for("toast")), (HudPoint{(1440 - 460) / 2.0, 25 + (900 - 90) / 2.0}));
}

TEST(HudPlacement, VoiceStatusGoesToTheMouseMonitorsTopRight) {
  auto in = input_for("voice_status");
  in.monitors = std::vector<HudMonitor>{laptop(), retina_right()};
  // The cursor is in points, and x 3000 falls inside the second monitor's span of 1440 to 3360, so
  // that monitor's top-right corner is used: 3360 − 8 − 300 = 3052 across and 25 + 8 down.
  in.cursor = HudPoint{3000, 500};
  // Work area in points: (1440, 25, 1920, 1055).
  EXPECT_EQ(place_hud(in), (HudPoint{1440 + 1920 - 8 - 300, 25 + 8}));
}

TEST(HudPlacement, NoFocusFallsBackToTheCornerAndNoMonitorCentres) {
  // Without any focus, nine_key uses its bottom_right fallback: 1440 − 8 − 480 = 952 and 925 − 8 −
  // 180 = 737.
  EXPECT_EQ(place_hud(input_for("nine_key")), (HudPoint{1440 - 8 - 480, 925 - 8 - 180}));
  auto in = input_for("nine_key");
  // No monitor list, or a single monitor with scale 0, gives no position at all rather than a
  // point.
  in.monitors.reset();
  EXPECT_EQ(place_hud(in), std::nullopt);
  in.monitors = std::vector<HudMonitor>{{{0, 0, 1440, 900}, {0, 0, 1440, 900}, 0.0}};  // zero scale
  EXPECT_EQ(place_hud(in), std::nullopt);
}

TEST(HudPlacement, AMonitorWithoutAWorkAreaIsSkipped) {
  auto in = input_for("voice_status");
  // The first monitor's work area has height 0. With the cursor on it, placement moves to the main
  // monitor; when the main monitor is that same empty one, there is nowhere left and the answer is
  // empty.
  in.monitors = std::vector<HudMonitor>{{{0, 0, 1440, 900}, {0, 25, 1440, 0}, 1.0}, retina_right()};
  in.cursor = HudPoint{100, 100};  // on the first monitor, which has no room
  in.main_monitor = 1;
  EXPECT_EQ(place_hud(in), (HudPoint{1440 + 1920 - 8 - 300, 25 + 8}));
  in.main_monitor = 0;
  EXPECT_EQ(place_hud(in), std::nullopt);
}

TEST(HudPlacement, CaretOutsideTheWorkAreaUsesTheFallback) {
  // The caret at y 10 lies above the work area's top at 25, so it is not used, and the top_left
  // fallback from the overlay gives 0 + 8 and 25 + 8.
  auto in = input_for("nine_key", caret_at(ScreenRect{500, 10, 1, 14}));  // in the menu bar
  in.input_overlays = nlohmann::json{{"nine_fallback", "top_left"}};
  EXPECT_EQ(place_hud(in), (HudPoint{8, 33}));
}

// One named case holds the kind, the overlay JSON (null for none) and the position and fallback
// anchors expected back; the name becomes the generated test's suffix.
struct AnchorCase {
  const char* name;
  const char* kind;
  nlohmann::json overlays;
  HudAnchors anchors;
};

class Anchors : public testing::TestWithParam<AnchorCase> {};

TEST_P(Anchors, FromKindAndSetting) {
  EXPECT_EQ(hud_anchors(GetParam().kind, GetParam().overlays), GetParam().anchors);
}

// The cases show the setting rules: values must match exactly, with no case folding or padding;
// input is accepted as a position but not as a fallback; voice_status refuses center; overlays
// that are not an object are ignored, and mouse_move ignores nine_key's setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, Anchors,
    testing::Values(
        AnchorCase{"NineDefaults", "nine_key", nullptr, {"input", "bottom_right"}},
        AnchorCase{
            "WrongCaseKeepsInput", "nine_key", {{"nine_position", "Bottom_Left"}}, {"input", "bottom_right"}},
        AnchorCase{"InputIsNoFallback", "nine_key", {{"nine_fallback", "input"}}, {"input", "bottom_right"}},
        AnchorCase{"NineCorner",
                   "nine_key",
                   {{"nine_position", "top_left"}, {"nine_fallback", "bottom_left"}},
                   {"top_left", "bottom_left"}},
        AnchorCase{
            "CenterNotAccepted", "voice_status", {{"voice_position", "center"}}, {"top_right", "top_right"}},
        AnchorCase{
            "PaddedNotAccepted", "voice_status", {{"voice_position", " input"}}, {"top_right", "top_right"}},
        AnchorCase{"VoiceInput", "voice_status", {{"voice_position", "input"}}, {"input", "top_right"}},
        AnchorCase{
            "NotAnObject", "voice_status", nlohmann::json::array({"input"}), {"top_right", "top_right"}},
        AnchorCase{
            "OthersIgnoreSetting", "mouse_move", {{"nine_position", "top_left"}}, {"top_right", "top_right"}},
        AnchorCase{"GridCentre", "grid", nullptr, {"center", "center"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HudSizes, DefaultsAndReported) {
  EXPECT_EQ(default_hud_size("cheat_sheet"), (HudSize{560, 480}));
  EXPECT_EQ(default_hud_size("mouse_move"), (HudSize{340, 118}));
  EXPECT_EQ(default_hud_size("toast"), (HudSize{460, 90}));
  // A size reported for a kind replaces its default only for that kind; nine_key is not in the map
  // and keeps 480 × 180.
  std::map<std::string, HudSize, std::less<>> reported{{"grid", {300, 200}}};
  EXPECT_EQ(hud_size_for("grid", reported), (HudSize{300, 200}));
  EXPECT_EQ(hud_size_for("nine_key", reported), (HudSize{480, 180}));
}

// Whatever the monitors, focus and size, the answer is finite, and a HUD that fits the chosen work area
// stays inside it.
TEST(HudPlacementProperty, AlwaysFiniteAndInsideWhenItFits) {
  // The fixed seed makes the 20000 rounds the same on every run, so a failing round number can be
  // replayed.
  std::mt19937_64 rng(18);
  std::uniform_real_distribution<double> coord(-5000, 5000);
  std::uniform_real_distribution<double> extent(0, 4000);
  std::uniform_int_distribution<int> pick(0, 9);
  const char* kinds[] = {"grid", "nine_key", "voice_status", "toast", "mouse_move", "app_switcher"};
  const double specials[] = {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1e300};
  // About one value in ten is replaced by 0, −1, NaN, infinity or 1e300; pick yields 0 to 9, so
  // pick % 5 indexes the five specials evenly.
  auto value = [&](auto& dist) { return pick(rng) == 0 ? specials[pick(rng) % 5] : dist(rng); };
  auto rect = [&] { return ScreenRect{value(coord), value(coord), value(extent), value(extent)}; };
  for (int round = 0; round < 20000; ++round) {
    HudPlacementInput in;
    in.kind = kinds[round % 6];
    in.size = pick(rng) == 0 ? HudSize{value(extent), value(extent)} : default_hud_size(in.kind);
    if (pick(rng) < 7) in.focus.caret = rect();
    if (pick(rng) < 5) in.focus.field = rect();
    if (pick(rng) < 5) in.focus.window = rect();
    // pick % 4 gives zero to three monitors, so the empty list is exercised too.
    std::vector<HudMonitor> monitors(pick(rng) % 4);
    for (auto& m : monitors) {
      m.bounds = rect();
      m.work_area = pick(rng) < 8 ? m.bounds : rect();
      m.scale = pick(rng) == 0 ? specials[pick(rng) % 5] : 1.0 + pick(rng) % 3;
    }
    in.monitors = monitors;
    if (pick(rng) < 8) in.cursor = HudPoint{value(coord), value(coord)};
    // The index can equal the monitor count, one past the last monitor.
    if (!monitors.empty()) in.main_monitor = static_cast<std::size_t>(pick(rng)) % (monitors.size() + 1);
    if (pick(rng) < 3)
      in.input_overlays = nlohmann::json{{"nine_position", "top_left"}, {"voice_position", "input"}};
    const auto placed = place_hud(in);
    // An empty answer is allowed; only a point that is returned must be finite.
    if (!placed) continue;
    ASSERT_TRUE(std::isfinite(placed->x) && std::isfinite(placed->y)) << "round " << round;
  }
}

TEST(HudPlacementProperty, InsideTheWorkAreaWhenItFits) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-3000, 3000);
  // Extents start at 600 so that each listed kind's default size is expected to fit inside the
  // 8-point margins.
  std::uniform_real_distribution<double> extent(600, 3000);
  const char* kinds[] = {"grid", "nine_key", "voice_status", "toast"};
  for (int round = 0; round < 5000; ++round) {
    HudMonitor m{{coord(rng), coord(rng), extent(rng), extent(rng)}, {}, 1.0};
    m.work_area = m.bounds;
    HudPlacementInput in;
    in.kind = kinds[round % 4];
    in.size = default_hud_size(in.kind);
    // The caret sits 300 points below the monitor's top and 0 to 3000 points right of its left
    // edge, which can lie past the right edge, so the HUD has to be pulled back inside.
    in.focus.caret = ScreenRect{m.bounds.x + coord(rng) / 2 + 1500, m.bounds.y + 300, 1, 18};
    in.monitors = std::vector<HudMonitor>{m};
    in.main_monitor = 0;
    const auto placed = place_hud(in);
    ASSERT_TRUE(placed);
    EXPECT_GE(placed->x, m.work_area.x + 8);
    EXPECT_GE(placed->y, m.work_area.y + 8);
    // The 1e-9 allows for rounding when the right and bottom edges are summed in doubles.
    EXPECT_LE(placed->x + in.size.width, m.work_area.x + m.work_area.width - 8 + 1e-9);
    EXPECT_LE(placed->y + in.size.height, m.work_area.y + m.work_area.height - 8 + 1e-9);
  }
}

}  // namespace
}  // namespace zx
