#pragma once

// The commands of the overlay window (the HUD): its content size per kind, the current snapshot, a
// click on a grid cell, and the emergency stop of dictation. Each takes the command's JSON arguments
// and answers compact JSON text ("null" when it returns nothing) or the error text.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "library_commands/library_commands.hpp"

namespace zx {

class Clock;
class PlatformBackend;
class SharedEngine;
class SourceHandles;
class UiPublisher;

inline constexpr double kHudMinWidth = 40.0;
inline constexpr double kHudMaxWidth = 900.0;
inline constexpr double kHudMinHeight = 24.0;
inline constexpr double kHudMaxHeight = 760.0;

struct HudSize {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const HudSize&) const = default;
};

// The content sizes the front end reported, by HUD kind. The caller keeps it under its own lock, beside
// the kind on screen, and places the window when the size of that kind changed.
class HudSizes {
 public:
  // The rules of the size report: unknown kinds, non-finite and too small sizes are ignored; the rest is
  // capped and rounded up. True when the stored size of `kind` changed.
  bool report(std::string_view kind, double width, double height);
  std::optional<HudSize> size_of(std::string_view kind) const;
  const std::map<std::string, HudSize, std::less<>>& all() const { return sizes_; }

 private:
  std::map<std::string, HudSize, std::less<>> sizes_;
};

// What the HUD commands act on. `clock` is the program's one time base (the engine's).
struct HudCommandRuntime {
  SharedEngine& engine;
  UiPublisher& publisher;
  SourceHandles& sources;
  const PlatformBackend& backend;
  Clock& clock;
};

// Checks the arguments, then hands the size to `report` (the window's keeper).
using HudSizeReport = std::function<void(std::string_view kind, double width, double height)>;
CommandResult hud_report_size(const nlohmann::json& args, const HudSizeReport& report);
CommandResult get_hud_snapshot(const nlohmann::json& args, HudCommandRuntime& runtime);
CommandResult hud_click_grid_cell(const nlohmann::json& args, HudCommandRuntime& runtime);
CommandResult emergency_stop_voice(const nlohmann::json& args, HudCommandRuntime& runtime);

}  // namespace zx
