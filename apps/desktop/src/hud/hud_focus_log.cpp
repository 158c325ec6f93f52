#include "hud/hud_focus_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/log.hpp"

namespace zx {
namespace {

// Sized to the text: a frame an application reports can be finite and still hundreds of digits long.
template <class... Args>
std::string printed(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n < 0) return std::string();
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string rect_text(const std::optional<ScreenRect>& r) {
  if (!r) return "-";
  return printed("%.0f,%.0f,%.0fx%.0f", r->x, r->y, r->width, r->height);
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
      text += *element ? " role=" + (*element)->role + " subrole=" + (*element)->subrole : " focused=none";
    }
  }
  return text;
}

std::string hud_focus_log_line(double time_s, std::string_view kind, const FocusGeometry& focus,
                               const std::optional<HudPoint>& placement, std::string_view front_text) {
  const std::string placed = placement ? printed("%.0f,%.0f", placement->x, placement->y) : "center";
  return printed("%.3f ", time_s) + std::string(kind) + " field=" + rect_text(focus.field) +
         " caret=" + rect_text(focus.caret) + " window=" + rect_text(focus.window) + " placed=" + placed +
         " " + std::string(front_text) + "\n";
}

void run_hud_focus_log(const FocusGeometry& focus, const std::optional<HudPoint>& placement,
                       const std::filesystem::path& data_dir, const std::string& kind,
                       const std::shared_ptr<HudFocusProbe>& probe, double time_s) {
  const std::string front = probe ? hud_front_text(*probe) : "front=? trusted=false";
  append_log_text(data_dir / "logs" / "hud.log", hud_focus_log_line(time_s, kind, focus, placement, front),
                  kHudLogLimitBytes);
}

}  // namespace zx
