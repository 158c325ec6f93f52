/*
 * Formats and appends hud.log lines. hud_front_text asks the probe whether the process is trusted,
 * then asks for the front application, and asks for the focused element only when trusted.
 * hud_focus_log_line joins the time, kind, the three focus rectangles, the placement and that
 * front text into one line. run_hud_focus_log builds the line and appends it to logs/hud.log under
 * the data directory, capped at kHudLogLimitBytes.
 */
#include "hud/hud_focus_log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/log.hpp"

namespace zx {
namespace {

// A number in fixed notation with `decimals` digits after the point. The buffer holds the longest one a
// double gives (a frame an application reports can be finite and still hundreds of digits long): a sign,
// 309 integer digits, the point and the decimals.
std::string fixed(double value, int decimals) {
  // The 314 bytes allow up to 3 decimals. A larger decimals value can overflow the buffer and
  // produce "?" instead.
  std::array<char, 1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + 3> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "?";
  return std::string(buffer.data(), end);
}

// Rounds each field to a whole number: {10.4, 20.6, 300, 40} gives "10,21,300x40". A missing
// rectangle gives "-".
std::string rect_text(const std::optional<ScreenRect>& r) {
  if (!r) return "-";
  return fixed(r->x, 0) + "," + fixed(r->y, 0) + "," + fixed(r->width, 0) + "x" + fixed(r->height, 0);
}

}  // namespace

std::string hud_front_text(HudFocusProbe& probe) {
  const bool trusted = probe.process_trusted();
  const auto front = probe.front_application();
  if (!front) {
    return std::string("front=? trusted=") + (trusted ? "true" : "false");
  }
  std::string text = "front=" + front->bundle_id + " pid=" + std::to_string(front->pid) +
                     " trusted=" + (trusted ? "true" : "false");
  if (trusted) {
    if (const auto element = probe.focused_element(front->pid)) {
      // If no element could be created, nothing is added; if there is no focused element, "
      // focused=none" is added.
      text += *element ? " role=" + (*element)->role + " subrole=" + (*element)->subrole : " focused=none";
    }
  }
  return text;
}

std::string hud_focus_log_line(double time_s, std::string_view kind, const FocusGeometry& focus,
                               const std::optional<HudPoint>& placement, std::string_view front_text) {
  // With no placement, the HUD went to the centre, logged as "center".
  const std::string placed = placement ? fixed(placement->x, 0) + "," + fixed(placement->y, 0) : "center";
  return fixed(time_s, 3) + " " + std::string(kind) + " field=" + rect_text(focus.field) +
         " caret=" + rect_text(focus.caret) + " window=" + rect_text(focus.window) + " placed=" + placed +
         " " + std::string(front_text) + "\n";
}

void run_hud_focus_log(const FocusGeometry& focus, const std::optional<HudPoint>& placement,
                       const std::filesystem::path& data_dir, const std::string& kind,
                       const std::shared_ptr<HudFocusProbe>& probe, double time_s) {
  // With a null probe, the same text is used as for an untrusted process with no front
  // application.
  const std::string front = probe ? hud_front_text(*probe) : "front=? trusted=false";
  append_log_text(data_dir / "logs" / "hud.log", hud_focus_log_line(time_s, kind, focus, placement, front),
                  kHudLogLimitBytes);
}

}  // namespace zx
