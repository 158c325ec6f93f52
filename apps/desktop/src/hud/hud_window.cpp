/*
 * Drives the overlay window from the engine's HUD notifications. apply_hud_change takes the
 * shell's single HudWindowCell lock, records the new kind, tries the engine lock to copy the
 * "input_overlays" setting and config directory, reads the caret bounds, and hands everything to
 * place_hud_window. place_hud_window sizes the window, converts the shell's monitor layout into
 * HudMonitor records and either moves the window to place_hud's corner or centres it. For nine-key
 * and voice-status kinds, a focus log line is written on another thread. hud_report_size re-places
 * the window when the front end reports a new size for the kind being shown.
 */
#include "hud/hud_window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zx {
namespace {

// A clock set before the epoch yields 0, so the focus log never receives a negative time.
double wall_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(now).count();
  return seconds > 0 ? seconds : 0.0;
}

// Widens the shell's integer pixel fields to the double rectangle that place_hud works with, for
// example (-1920, 0, 1920, 1080) unchanged.
ScreenRect rect_of(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
          static_cast<double>(height)};
}

}  // namespace

// The cell is looked up again after registering, so every caller gets whichever cell the shell
// actually kept.
HudWindowCell& hud_window_cell(Shell& shell) {
  if (auto cell = shell.state<HudWindowCell>()) return *cell;
  shell.manage(std::make_shared<HudWindowCell>());  // a racing first use registers one of the two
  return *shell.state<HudWindowCell>();
}

std::optional<HudPoint> place_hud_window(Shell& shell, const HudWindowState& state,
                                         const FocusGeometry& focus) {
  // The same size is applied to the window and passed to place_hud, so the returned corner is
  // computed for the size the window now has.
  const HudSize size = hud_size_for(state.current_kind, state.reported_sizes.all());
  (void)shell.set_window_size(kHudWindowLabel, LogicalSize{size.width, size.height});

  HudPlacementInput input;
  input.kind = state.current_kind;
  input.size = size;
  input.focus = focus;
  input.input_overlays = state.input_overlays;
  if (auto layout = shell.monitor_layout()) {
    std::vector<HudMonitor> monitors;
    // Monitors and work areas are matched by index; a monitor without a work-area entry uses its
    // full bounds.
    for (std::size_t i = 0; i < layout->monitors.size(); ++i) {
      const Monitor& m = layout->monitors[i];
      HudMonitor hud;
      hud.bounds = rect_of(m.x, m.y, m.width, m.height);
      hud.work_area = i < layout->work_areas.size()
                          ? rect_of(layout->work_areas[i].x, layout->work_areas[i].y,
                                    layout->work_areas[i].width, layout->work_areas[i].height)
                          : hud.bounds;
      hud.scale = m.scale_factor;
      monitors.push_back(hud);
    }
    input.monitors = std::move(monitors);
    input.main_monitor = layout->main;
  }
  // The shell gives the cursor in physical pixels, like the monitors.
  if (auto cursor = shell.cursor_position()) {
    input.cursor = HudPoint{cursor->x, cursor->y};
  }
  const auto placed = place_hud(input);
  // Nothing back means no monitor list or no usable monitor, so the window is centred instead.
  if (!placed) {
    (void)shell.center_window(kHudWindowLabel);
    return std::nullopt;
  }
  (void)shell.set_window_position(kHudWindowLabel, LogicalPoint{placed->x, placed->y});
  return placed;
}

void apply_hud_change(Shell& shell, const HudSnapshot& snapshot) {
  // Without the window, nothing happens, not even creation of the cell.
  if (!shell.has_window(kHudWindowLabel)) return;
  HudWindowCell& cell = hud_window_cell(shell);
  const auto services = shell.state<HudServices>();
  std::lock_guard lock(cell.mutex);
  HudWindowState& state = cell.state;
  const std::string kind(hud_kind_name(snapshot));
  // Clearing the kind makes the next shown kind count as a change, even if it equals the one shown
  // before hiding.
  if (kind == "hidden") {
    state.current_kind.clear();
    (void)shell.hide_window(kHudWindowLabel);
    return;
  }
  // Repeating the current kind neither re-reads the caret nor moves the window.
  if (kind == state.current_kind) return;
  state.current_kind = kind;

  const auto runtime = shell.state<LiveRuntime>();
  // When the engine is busy or there is no runtime, input_overlays and data_dir keep the values
  // from an earlier change.
  if (runtime) {
    // Only tried: a publisher holding this lock must never wait for the engine.
    (void)runtime->engine->try_with_lock([&](EngineState& engine) {
      const auto& settings = engine.library.settings;
      const auto it = settings.is_object() ? settings.find("input_overlays") : settings.end();
      state.input_overlays = it != settings.end() ? std::optional<nlohmann::json>(*it) : std::nullopt;
      state.data_dir = engine.config_dir;
    });
  }
  state.focus = runtime && runtime->backend ? runtime->backend->caret_bounds() : FocusGeometry{};
  const auto placement = place_hud_window(shell, state, state.focus);

  if ((kind == "nine_key" || kind == "voice_status") && state.data_dir) {
    // Copies are captured so the thread never touches the locked state.
    auto body = [focus = state.focus, placement, dir = *state.data_dir, kind,
                 probe = services ? services->focus_probe : nullptr] {
      run_hud_focus_log(focus, placement, dir, kind, probe, wall_seconds());
    };
    if (services && services->start_thread) {
      services->start_thread(std::move(body));
    } else {
      try {
        std::thread(std::move(body)).detach();
      } catch (const std::system_error&) {
        // No thread, no log line: placement does not depend on it.
      }
    }
  }
  (void)shell.set_always_on_top(kHudWindowLabel, true);
  // The grid takes mouse clicks; every other overlay lets them through to the window below.
  (void)shell.set_ignore_cursor_events(kHudWindowLabel, kind != "grid");
  (void)shell.show_window(kHudWindowLabel);
}

void hud_report_size(Shell& shell, std::string_view kind, double width, double height) {
  HudWindowCell& cell = hud_window_cell(shell);
  std::lock_guard lock(cell.mutex);
  // A rejected report leaves the window as it is.
  if (!cell.state.reported_sizes.report(kind, width, height)) return;
  // Only the kind on screen is re-placed, using the focus stored at its last change rather than a
  // fresh caret read.
  if (kind == cell.state.current_kind && shell.has_window(kHudWindowLabel)) {
    place_hud_window(shell, cell.state, cell.state.focus);
  }
}

}  // namespace zx
