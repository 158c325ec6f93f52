#pragma once

// The record of mouse-move mode: five buttons of the remote drive the pointer, ok acts as the left
// mouse button. Entering, leaving and motion are carried out by the key dispatch and the tick.

#include <cstdint>
#include <optional>
#include <string>

namespace zx {

struct MouseMoveMode {
  std::string opener_button;
  std::string up_button;
  std::string down_button;
  std::string left_button;
  std::string right_button;
  std::string ok_button;
  std::string opener_label;
  std::string ok_label;
  std::string back_label;  // may be empty
  std::optional<std::string> back_button;
  std::uint64_t held_since_ms = 0;
  std::uint64_t last_motion_ms = 0;
  double carry_x = 0.0;
  double carry_y = 0.0;
  bool opener_exits = false;
  bool moving_up = false;
  bool moving_down = false;
  bool moving_left = false;
  bool moving_right = false;
  bool left_button_held = false;
  bool operator==(const MouseMoveMode&) const = default;
};

// The HUD's "active_dir": the vertical part and the horizontal part joined with "_" ("up_left",
// "right"); a part is empty when both or neither of its directions are held.
std::string mouse_move_active_dir(const MouseMoveMode& mode);

}  // namespace zx
