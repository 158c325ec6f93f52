#pragma once

// The commands of the overlay window (the HUD): its content size per kind, the current snapshot, a
// click on a grid cell, and the emergency stop of dictation. Each takes the command's JSON arguments
// and answers compact JSON text ("null" when it returns nothing) or the error text.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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

// The reported content sizes by HUD kind, and the kind on screen; placing the window is the shell's.
class HudSizes {
 public:
  // Places the "hud" window at the new size of the kind it shows (absent window: does nothing).
  explicit HudSizes(std::function<void()> place_window = {}) : place_window_(std::move(place_window)) {}
  void set_shown_kind(std::optional<std::string> kind);
  std::optional<HudSize> size_of(std::string_view kind) const;
  // The rules of the size report; unknown kinds, non-finite and too small sizes are ignored.
  void report(std::string_view kind, double width, double height);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, HudSize, std::less<>> sizes_;
  std::optional<std::string> shown_;
  std::function<void()> place_window_;
};

struct HudCommandRuntime {
  SharedEngine& engine;
  UiPublisher& publisher;
  SourceHandles& sources;
  const PlatformBackend& backend;
  Clock& clock;
  std::uint64_t start_ms = 0;  // the engine's time base: milliseconds since the runtime started
  HudSizes& sizes;
};

CommandResult hud_report_size(const nlohmann::json& args, HudCommandRuntime& runtime);
CommandResult get_hud_snapshot(const nlohmann::json& args, HudCommandRuntime& runtime);
CommandResult hud_click_grid_cell(const nlohmann::json& args, HudCommandRuntime& runtime);
CommandResult emergency_stop_voice(const nlohmann::json& args, HudCommandRuntime& runtime);

}  // namespace zx
