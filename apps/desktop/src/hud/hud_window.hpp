#pragma once

// The overlay window "hud" follows the engine's "hud_changed" notifications: shown, hidden, sized and
// placed when the kind of content changes. The state is one record per application behind its own lock;
// the engine lock is only tried while it is held, never awaited.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/backend_records.hpp"
#include "engine/hud_snapshot.hpp"
#include "hud/hud_focus_log.hpp"
#include "hud/hud_placement.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kHudWindowLabel = "hud";

struct HudWindowState {
  FocusGeometry focus;
  std::optional<std::filesystem::path> data_dir;
  std::optional<nlohmann::json> input_overlays;
  std::string current_kind;  // empty initially and after "hidden"
  HudSizes reported_sizes;
};

// The record and its lock, kept in the shell's managed state.
struct HudWindowCell {
  std::mutex mutex;
  HudWindowState state;
};

// Created empty on first use.
HudWindowCell& hud_window_cell(Shell& shell);

// Optional parts of the HUD step, kept in the shell's managed state: the accessibility probe of the focus
// log (without one the log says "front=? trusted=false") and how its thread starts (by default detached).
// The engine and the caret come from the application's `LiveRuntime`.
struct HudServices {
  std::shared_ptr<HudFocusProbe> focus_probe;
  std::function<void(std::function<void()>)> start_thread;
};

// The HUD step of publishing for one "hud_changed" notification.
void apply_hud_change(Shell& shell, const HudSnapshot& snapshot);

// Sizes and places the HUD for `state.current_kind`; the position set, or nothing when it was centred.
// The caller holds the state's lock.
std::optional<HudPoint> place_hud_window(Shell& shell, const HudWindowState& state,
                                         const FocusGeometry& focus);

// The front end reports the size its content needs (capped at 900 × 760, rounded up); a HUD showing that
// kind takes it at once. Unknown kinds, sizes that are not finite or below 40 × 24 are ignored.
void hud_report_size(Shell& shell, std::string_view kind, double width, double height);

}  // namespace zx
