/*
 * Builds the HUD direction name from the four moving flags; opposite flags cancel, so up, down and
 * left held together give "left".
 */
#include "engine/mouse_move_mode.hpp"

namespace zx {

std::string mouse_move_active_dir(const MouseMoveMode& mode) {
  std::string vertical;
  if (mode.moving_up != mode.moving_down) vertical = mode.moving_up ? "up" : "down";
  std::string horizontal;
  if (mode.moving_left != mode.moving_right) horizontal = mode.moving_left ? "left" : "right";
  if (vertical.empty()) return horizontal;
  if (horizontal.empty()) return vertical;
  return vertical + "_" + horizontal;
}

}  // namespace zx
