#pragma once

// "hud.log": one line per change to nine-key entry or voice status, telling where the caret and the
// window were, where the HUD went and what application and element had the focus. For finding out why a
// HUD appeared in the wrong place on someone's screen.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_records.hpp"
#include "hud/hud_placement.hpp"

namespace zx {

inline constexpr std::uint64_t kHudLogLimitBytes = 524288;

struct FrontApplication {
  std::int32_t pid = 0;
  std::string bundle_id;  // empty when it has none
};

struct FocusedElementRole {
  std::string role;     // "AXRole", empty when missing or not text
  std::string subrole;  // "AXSubrole", likewise
};

// What the log asks of the accessibility interface.
class HudFocusProbe {
 public:
  virtual ~HudFocusProbe() = default;
  virtual bool process_trusted() = 0;
  // Nothing when there is no front application or its process id is not positive.
  virtual std::optional<FrontApplication> front_application() = 0;
  // Reads "AXFocusedUIElement" of the process's application element with a 0.12 s messaging timeout.
  // Outer nothing: no element could be created for the process; inner nothing: no focused element.
  virtual std::optional<std::optional<FocusedElementRole>> focused_element(std::int32_t pid) = 0;
};

// "front={} pid={} trusted={}" [+ " role={} subrole={}" | " focused=none"], or "front=? trusted={}".
std::string hud_front_text(HudFocusProbe& probe);

// "{:.3} {} field={} caret={} window={} placed={} {}\n".
std::string hud_focus_log_line(double time_s, std::string_view kind, const FocusGeometry& focus,
                               const std::optional<HudPoint>& placement, std::string_view front_text);

// The body of the short-lived focus log thread; `probe` may be null (then nothing is trusted and no front
// application is known).
void run_hud_focus_log(const FocusGeometry& focus, const std::optional<HudPoint>& placement,
                       const std::filesystem::path& data_dir, const std::string& kind,
                       const std::shared_ptr<HudFocusProbe>& probe, double time_s);

}  // namespace zx
