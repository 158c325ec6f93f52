#pragma once

// Named system actions: media keys, scroll steps, System Settings, fixed shortcuts, and the user's own
// system shortcuts as configured in the keyboard settings (symbolic hotkeys), with a fixed shortcut as
// fallback where one exists.

#include <cstdint>
#include <span>
#include <string_view>

#include "backend/mac_ports.hpp"

namespace zx {

// One line scroll step.
inline constexpr std::int32_t kScrollStepLines = 4;

// The names every table of this file knows, in table order (media, scroll, settings, fixed shortcuts,
// symbolic hotkeys).
std::span<const std::string_view> system_action_names();

BackendStatus run_system_action(const MacPorts& ports, std::string_view name);

// "mute", "volume_up", "volume_down", "play_pause", "next_track", "previous_track" as system-defined
// media key events; needs the accessibility trust.
BackendStatus post_system_defined_key(const MacPorts& ports, std::string_view name);

// One step of 4 lines in the direction the user sees (natural scrolling reverses the wheel delta).
BackendStatus post_scroll_lines(const MacPorts& ports, bool up);

}  // namespace zx
