#pragma once

// Actions: the 23 kinds, their stored JSON form (RawAction) and the typed Action made from it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_writer.hpp"

namespace zx {

// The order is the kind's index; writers and the engine switch on it.
enum class ActionKind : std::uint8_t {
  None = 0,
  Shortcut = 1,
  Common = 2,
  Hold = 3,
  ToggleApp = 4,
  File = 5,
  MinimizeWindow = 6,
  CloseWindow = 7,
  QuitApp = 8,
  Voice = 9,
  Text = 10,
  Grid = 11,
  NineKey = 12,
  CheatSheet = 13,
  Macro = 14,
  CycleProfile = 15,
  UiElement = 16,
  AppMenu = 17,
  Mouse = 18,
  MouseMove = 19,
  MacShortcut = 20,
  RepeatSingle = 21,
  HoldSingle = 22,
};
inline constexpr std::size_t kActionKindCount = 23;

// "none", "shortcut", ... as written ("toggle_app" for ToggleApp).
std::string_view action_kind_name(ActionKind kind);
// Exact, case-sensitive; also accepts "app" for ToggleApp.
std::optional<ActionKind> parse_action_kind(std::string_view name);

// The "target" of a hold action.
enum class HoldMode : std::uint8_t { Hold = 0, Latch = 1 };
// The "target" of a ui_element action.
enum class UiElementOp : std::uint8_t { Press = 0, Focus = 1 };
// The "target" of a mouse action.
enum class MouseTarget : std::uint8_t { Left = 0, LeftDouble = 1, Right = 2, Middle = 3 };

std::string_view hold_mode_name(HoldMode mode);          // "hold", "latch"
std::string_view ui_element_op_name(UiElementOp op);     // "press", "focus"
std::string_view mouse_target_name(MouseTarget target);  // "left", "left_double", "right", "middle"
std::optional<HoldMode> parse_hold_mode(std::string_view text);
std::optional<UiElementOp> parse_ui_element_op(std::string_view text);
std::optional<MouseTarget> parse_mouse_target(std::string_view text);

// Control name -> button id, in byte order of the control name.
using KeyBindings = std::map<std::string, std::string>;

struct UiElementSpec {
  std::string app_name;   // display name of the application
  std::string role;       // accessibility role (required when read)
  std::string label;      // the element's label
  std::string signature;  // fingerprint of the element's position (required when read)
  bool operator==(const UiElementSpec&) const = default;
};

struct AppMenuSpec {
  std::string app_name;
  std::vector<std::string> path;  // menu titles from the menu bar down to the item (required when read)
  bool operator==(const AppMenuSpec&) const = default;
};

struct NineKeySpec {
  KeyBindings bindings;  // pad control name -> button id
  bool operator==(const NineKeySpec&) const = default;
};

struct MouseMoveSpec {
  KeyBindings bindings;  // mouse-move control name -> button id
  bool operator==(const MouseMoveSpec&) const = default;
};

struct GridCell;
struct MacroStep;

// The typed action. Only the fields of its kind are set; the others keep their defaults (the reader
// guarantees this, so two actions compare equal exactly when they mean the same).
//   shortcut: keys                     hold: keys, mode
//   common, toggle_app, mac_shortcut: target
//   file: target, application          text: text, enter
//   grid: target (panel name), cells   macro: target (macro name), steps
//   nine_key: nine_key_spec            mouse_move: mouse_move_spec
//   ui_element: application, op, ui_element_spec
//   app_menu: application, app_menu_spec
//   mouse: mouse_button
struct Action {
  ActionKind kind = ActionKind::None;
  std::vector<std::string> keys;
  std::string target;
  std::string application;
  std::string text;
  bool enter = false;
  HoldMode mode = HoldMode::Hold;
  UiElementOp op = UiElementOp::Press;
  MouseTarget mouse_button = MouseTarget::Left;
  std::vector<GridCell> cells;
  std::vector<MacroStep> steps;
  NineKeySpec nine_key_spec;
  MouseMoveSpec mouse_move_spec;
  UiElementSpec ui_element_spec;
  AppMenuSpec app_menu_spec;

  static Action of_kind(ActionKind kind);
  static Action none();
  static Action voice();

  friend bool operator==(const Action& a, const Action& b);
};

std::string_view action_kind_name(const Action& action);

struct GridCell {
  std::string title;  // the cell's caption
  Action action;      // the none action when missing
  bool operator==(const GridCell&) const = default;
};

inline constexpr std::uint32_t kDefaultMacroStepDelayMs = 120;

struct MacroStep {
  Action action;
  std::uint32_t delay_ms = kDefaultMacroStepDelayMs;
  bool operator==(const MacroStep&) const = default;
};

// Defined here, where GridCell and MacroStep are complete.
inline Action Action::of_kind(ActionKind kind) {
  Action a;
  a.kind = kind;
  return a;
}
inline Action Action::none() {
  return Action{};
}
inline Action Action::voice() {
  return of_kind(ActionKind::Voice);
}

// The stored form: "kind" plus eight optional keys, in this declaration order. Reading refuses
// unknown and repeated keys; a JSON array of at most nine values is read positionally.
struct RawAction {
  std::string kind = "none";
  std::vector<std::string> keys;
  std::string target;
  std::string application;
  std::string text;
  std::vector<GridCell> cells;
  std::vector<MacroStep> steps;
  bool enter = false;
  nlohmann::json spec;  // null when absent
};

// The nine RawAction keys in declaration order.
inline constexpr std::string_view kRawActionKeys[] = {"kind",  "keys",  "target", "application", "text",
                                                      "cells", "steps", "enter",  "spec"};

// Structural reading of the stored form (types, unknown and repeated keys; nested actions are read
// completely, so their errors come first).
std::expected<RawAction, std::string> read_raw_action(const nlohmann::json& value);
// The per-kind checks and messages that turn the stored form into a typed action.
std::expected<Action, std::string> action_from_raw(RawAction raw);
// The only way from stored form to typed action: read_raw_action then action_from_raw.
std::expected<Action, std::string> read_action(const nlohmann::json& value);
// Parses JSON text (seeing repeated keys) and reads one action from it.
std::expected<Action, std::string> parse_action_text(std::string_view text);

// The stored form as a JSON object value (keys in ascending byte order when written).
nlohmann::json write_action_value(const Action& action);
// The same object written as a value at the writer's current position.
void write_action_pretty(const Action& action, JsonWriter& writer);
// Compact text of write_action_value.
std::string action_to_compact_json(const Action& action);

// Sub-records.
std::expected<MacroStep, std::string> read_macro_step(const nlohmann::json& value);
nlohmann::json write_macro_steps_value(const std::vector<MacroStep>& steps);
std::expected<GridCell, std::string> read_grid_cell(const nlohmann::json& value);
nlohmann::json write_grid_cells_value(const std::vector<GridCell>& cells);

std::expected<UiElementSpec, std::string> read_ui_element_spec(const nlohmann::json& value);
// Reads `value` into the field named `key`. Gives false for a key that is not a field (ignored by
// the caller), true when the field was read, or the reader's error.
std::expected<bool, std::string> read_ui_element_spec_field(UiElementSpec& spec, std::string_view key,
                                                            const nlohmann::json& value);
nlohmann::json write_ui_element_spec_value(const UiElementSpec& spec);

std::expected<AppMenuSpec, std::string> read_app_menu_spec(const nlohmann::json& value);
nlohmann::json write_app_menu_spec_value(const AppMenuSpec& spec);

std::expected<NineKeySpec, std::string> read_nine_key_spec(const nlohmann::json& value);
std::expected<MouseMoveSpec, std::string> read_mouse_move_spec(const nlohmann::json& value);
// {"bindings": {...}}
nlohmann::json write_key_bindings_value(const KeyBindings& bindings);
// {...}: control name -> button id
nlohmann::json write_bindings_map_value(const KeyBindings& bindings);

nlohmann::json write_hold_mode_value(HoldMode mode);
nlohmann::json write_ui_element_op_value(UiElementOp op);
nlohmann::json write_mouse_target_value(MouseTarget target);

}  // namespace zx
