#pragma once

// Entering and leaving mouse-move mode: which five buttons drive the pointer, which one leaves the mode,
// and what the HUD calls them.

#include <expected>
#include <string>
#include <string_view>

#include "engine/mouse_move_mode.hpp"
#include "engine/ui_notification.hpp"
#include "model/action.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

// The mode's record for the opener button and the action's bindings (an empty map chooses the controls
// by the buttons' roles), or the message of the first control that cannot be resolved. Stores nothing.
std::expected<MouseMoveMode, std::string> enter_mouse_move_mode(const EngineState& engine,
                                                                std::string_view opener_button_id,
                                                                const MouseMoveSpec& spec);
// Leaves the mode; a left button held by the ok control is let go (its error ignored).
void exit_mouse_move_mode(EngineState& engine, const PlatformBackend& backend,
                          UiNotifications& notifications);

}  // namespace zx
