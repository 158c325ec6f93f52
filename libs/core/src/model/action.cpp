#include "model/action.hpp"

#include <array>

namespace zx {

namespace {

constexpr std::array<std::string_view, kActionKindCount> kKindNames = {
    "none",  "shortcut",    "common",     "hold",          "toggle_app", "file",          "minimize_window",
    "close_window", "quit_app", "voice",  "text",          "grid",       "nine_key",      "cheat_sheet",
    "macro", "cycle_profile", "ui_element", "app_menu",    "mouse",      "mouse_move",    "mac_shortcut",
    "repeat_single", "hold_single"};

}  // namespace

std::string_view action_kind_name(ActionKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("none");
}

std::string_view action_kind_name(const Action& action) { return action_kind_name(action.kind); }

std::optional<ActionKind> parse_action_kind(std::string_view name) {
  if (name == "app") return ActionKind::ToggleApp;
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<ActionKind>(i);
  }
  return std::nullopt;
}

std::string_view hold_mode_name(HoldMode mode) { return mode == HoldMode::Latch ? "latch" : "hold"; }

std::string_view ui_element_op_name(UiElementOp op) { return op == UiElementOp::Focus ? "focus" : "press"; }

std::string_view mouse_target_name(MouseTarget target) {
  switch (target) {
    case MouseTarget::Left: return "left";
    case MouseTarget::LeftDouble: return "left_double";
    case MouseTarget::Right: return "right";
    case MouseTarget::Middle: return "middle";
  }
  return "left";
}

std::optional<HoldMode> parse_hold_mode(std::string_view text) {
  if (text == "hold") return HoldMode::Hold;
  if (text == "latch") return HoldMode::Latch;
  return std::nullopt;
}

std::optional<UiElementOp> parse_ui_element_op(std::string_view text) {
  if (text == "press") return UiElementOp::Press;
  if (text == "focus") return UiElementOp::Focus;
  return std::nullopt;
}

std::optional<MouseTarget> parse_mouse_target(std::string_view text) {
  if (text == "left") return MouseTarget::Left;
  if (text == "left_double") return MouseTarget::LeftDouble;
  if (text == "right") return MouseTarget::Right;
  if (text == "middle") return MouseTarget::Middle;
  return std::nullopt;
}

bool operator==(const Action& a, const Action& b) {
  return a.kind == b.kind && a.keys == b.keys && a.target == b.target && a.application == b.application &&
         a.text == b.text && a.enter == b.enter && a.mode == b.mode && a.op == b.op &&
         a.mouse_button == b.mouse_button && a.cells == b.cells && a.steps == b.steps &&
         a.nine_key_spec == b.nine_key_spec && a.mouse_move_spec == b.mouse_move_spec &&
         a.ui_element_spec == b.ui_element_spec && a.app_menu_spec == b.app_menu_spec;
}

}  // namespace zx
