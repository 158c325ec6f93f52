#pragma once

// What the overlay window (the HUD) shows, computed from the current overlay and mouse-move mode, and
// the compact JSON writers of its entries.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/mouse_move_mode.hpp"
#include "engine/overlay_state.hpp"
#include "json/json_writer.hpp"
#include "ninekey/nine_key_hud.hpp"

namespace zx {

struct EngineState;

struct HudCell {
  std::size_t index = 0;  // 1-based position
  std::string title;
  std::string action_kind;  // describe_action of the cell's action
  bool empty = false;
  bool operator==(const HudCell&) const = default;
};

struct HudHidden {
  bool operator==(const HudHidden&) const = default;
};
struct HudGrid {
  std::string title;
  std::vector<HudCell> cells;
  std::size_t selected = 0;
  bool operator==(const HudGrid&) const = default;
};
struct HudAppSwitcher {
  bool operator==(const HudAppSwitcher&) const = default;
};
struct HudMouseMove {
  std::string active_dir;
  bool left_held = false;
  std::string opener_label;
  std::string ok_label;
  std::string back_label;
  bool operator==(const HudMouseMove&) const = default;
};
// Tagged by "kind": hidden, grid, nine_key, cheat_sheet, app_switcher, voice_status, mouse_move, toast.
// The cheat sheet, voice status and toast are shown as their overlays hold them (the cheat sheet's
// opening time and the toast's deadline are not written).
using HudSnapshot = std::variant<HudHidden, HudGrid, NineKeyHud, CheatSheetOverlay, HudAppSwitcher,
                                 VoiceStatusOverlay, HudMouseMove, ToastOverlay>;

std::string_view hud_kind_name(const HudSnapshot& snapshot);

// The snapshot of the overlay; kind "mouse_move" when the overlay is idle and the mode is on.
HudSnapshot hud_snapshot_of(const OverlayState& overlay, const std::optional<MouseMoveMode>& mouse_move);
HudSnapshot current_hud_snapshot(const EngineState& engine);

// "kind" and the snapshot's fields, into an object the caller has opened.
void write_hud_snapshot_fields(const HudSnapshot& snapshot, JsonWriter& out);
// {"kind":...,...} compact (the HUD snapshot command's answer).
std::string hud_snapshot_to_json(const HudSnapshot& snapshot);

// The nested entries, compact, keys in table order.
void write_hud_cells_entry(const std::vector<HudCell>& cells, JsonWriter& out);
void write_cheat_sheet_entries(const std::vector<CheatSheetEntry>& entries, JsonWriter& out);

}  // namespace zx
