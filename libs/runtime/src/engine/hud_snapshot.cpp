/*
 * Turns the engine's overlay state into a HUD snapshot variant and writes that variant as compact
 * JSON. hud_snapshot_of visits the overlay. A grid becomes a HudGrid with numbered fallback titles
 * and action descriptions. The nine-key state goes through build_nine_key_hud. The cheat sheet,
 * voice status and toast are copied as they are, and the app switcher becomes an empty marker. An
 * idle overlay becomes the mouse-move view when that mode is on, and hidden otherwise. The "kind"
 * tag comes from the variant's index, so the name table must follow the order of HudSnapshot's
 * alternatives. Field writers always put "kind" first, then the alternative's own keys in a fixed
 * order.
 */
#include "engine/hud_snapshot.hpp"

#include "engine/action_description.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"

namespace zx {
namespace {

// Merges the call operators of several lambdas into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Cells are numbered from 1. A cell at position 2 (0-based) with an empty title gets the grid-cell
// title filled with "3".
HudGrid grid_snapshot(const GridOverlay& grid) {
  HudGrid hud;
  hud.title = grid.title;
  hud.selected = grid.selected;
  hud.cells.reserve(grid.cells.size());
  for (std::size_t i = 0; i < grid.cells.size(); ++i) {
    const GridCell& cell = grid.cells[i];
    HudCell out;
    out.index = i + 1;
    out.title = cell.title.empty()
                    ? engine_msg::fill_message(engine_msg::kGridCellTitle, {std::to_string(i + 1)})
                    : cell.title;
    // Every cell is described, including empty ones; "empty" is true only when the action kind is
    // None.
    out.action_kind = describe_action(cell.action);
    out.empty = cell.action.kind == ActionKind::None;
    hud.cells.push_back(std::move(out));
  }
  return hud;
}

HudMouseMove mouse_move_snapshot(const MouseMoveMode& mode) {
  // Aggregate order follows HudMouseMove's fields: direction, left-button flag, then the opener,
  // ok and back labels.
  return HudMouseMove{mouse_move_active_dir(mode), mode.left_button_held, mode.opener_label, mode.ok_label,
                      mode.back_label};
}

}  // namespace

std::string_view hud_kind_name(const HudSnapshot& snapshot) {
  // Eight names, one per HudSnapshot alternative in declaration order; for example HudGrid is
  // alternative 1, giving "grid". Reordering the variant without this table mislabels snapshots.
  static constexpr std::string_view kNames[] = {"hidden",       "grid",         "nine_key",   "cheat_sheet",
                                                "app_switcher", "voice_status", "mouse_move", "toast"};
  return kNames[snapshot.index()];
}

// The mouse-move view appears only under an idle overlay; any other overlay is shown instead while
// the mode stays on.
HudSnapshot hud_snapshot_of(const OverlayState& overlay, const std::optional<MouseMoveMode>& mouse_move) {
  return std::visit(Overloaded{
                        [&](const IdleOverlay&) -> HudSnapshot {
                          // Mode on and overlay idle: the mode's current direction, button state
                          // and labels are shown.
                          if (mouse_move) return mouse_move_snapshot(*mouse_move);
                          return HudHidden{};
                        },
                        [](const GridOverlay& grid) -> HudSnapshot { return grid_snapshot(grid); },
                        [](const NineKeyState& state) -> HudSnapshot { return build_nine_key_hud(state); },
                        [](const CheatSheetOverlay& sheet) -> HudSnapshot { return sheet; },
                        [](const AppSwitcherOverlay&) -> HudSnapshot { return HudAppSwitcher{}; },
                        [](const VoiceStatusOverlay& voice) -> HudSnapshot { return voice; },
                        [](const ToastOverlay& toast) -> HudSnapshot { return toast; },
                    },
                    overlay);
}

HudSnapshot current_hud_snapshot(const EngineState& engine) {
  // Reads only the overlay and the mouse-move mode from the engine state.
  return hud_snapshot_of(engine.overlay, engine.mouse_move);
}

// Each cell becomes an object with index, title, action_kind and empty, in that order.
void write_hud_cells_entry(const std::vector<HudCell>& cells, JsonWriter& out) {
  out.key("cells");
  out.begin_array();
  for (const HudCell& cell : cells) {
    out.begin_object();
    out.entry_uint("index", cell.index);
    out.entry_string("title", cell.title);
    out.entry_string("action_kind", cell.action_kind);
    out.entry_bool("empty", cell.empty);
    out.end_object();
  }
  out.end_array();
}

// Each entry becomes an object with name, tap, double, hold and then rect; rect is written as a
// plain integer array.
void write_cheat_sheet_entries(const std::vector<CheatSheetEntry>& entries, JsonWriter& out) {
  out.key("entries");
  out.begin_array();
  for (const CheatSheetEntry& entry : entries) {
    out.begin_object();
    out.entry_string("name", entry.name);
    out.entry_string("tap", entry.tap);
    out.entry_string("double", entry.double_press);
    out.entry_string("hold", entry.hold);
    out.key("rect");
    out.begin_array();
    for (std::int32_t v : entry.rect) out.value_int(v);
    out.end_array();
    out.end_object();
  }
  out.end_array();
}

void write_hud_snapshot_fields(const HudSnapshot& snapshot, JsonWriter& out) {
  // "kind" is written before any other field. Hidden and app-switcher snapshots consist of "kind"
  // alone.
  out.entry_string("kind", hud_kind_name(snapshot));
  std::visit(Overloaded{
                 [](const HudHidden&) {},
                 [&](const HudGrid& grid) {
                   // Grid order: title, then the cells array, then the selected index.
                   out.entry_string("title", grid.title);
                   write_hud_cells_entry(grid.cells, out);
                   out.entry_uint("selected", grid.selected);
                 },
                 [&](const NineKeyHud& hud) { write_nine_key_hud_fields(hud, out); },
                 [&](const CheatSheetOverlay& sheet) {
                   // Only the names, entries and ids are written, so other cheat-sheet fields
                   // never reach the JSON.
                   out.entry_string("remote_name", sheet.remote_name);
                   out.entry_string("profile_name", sheet.profile_name);
                   write_cheat_sheet_entries(sheet.entries, out);
                   out.entry_string("remote_id", sheet.remote_id);
                   out.entry_string("profile_id", sheet.profile_id);
                   out.entry_string("layer_id", sheet.layer_id);
                 },
                 [](const HudAppSwitcher&) {},
                 [&](const VoiceStatusOverlay& voice) {
                   // Level is written as an unsigned number next to the label and mic source.
                   out.entry_string("label", voice.label);
                   out.entry_bool("remote_mic", voice.remote_mic);
                   out.entry_uint("level", voice.level);
                 },
                 [&](const HudMouseMove& mode) {
                   out.entry_string("active_dir", mode.active_dir);
                   out.entry_bool("left_held", mode.left_held);
                   out.entry_string("opener_label", mode.opener_label);
                   out.entry_string("ok_label", mode.ok_label);
                   out.entry_string("back_label", mode.back_label);
                 },
                 [&](const ToastOverlay& toast) {
                   // The toast's deadline is left out; only the text and the error flag are
                   // written.
                   out.entry_string("message", toast.message);
                   out.entry_bool("is_error", toast.is_error);
                 },
             },
             snapshot);
}

// Opens and closes the object itself, unlike write_hud_snapshot_fields, which expects the caller
// to have opened one.
std::string hud_snapshot_to_json(const HudSnapshot& snapshot) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  write_hud_snapshot_fields(snapshot, out);
  out.end_object();
  return out.take();
}

}  // namespace zx
