#pragma once

// Named system actions: media keys, scroll steps, System Settings, fixed shortcuts, and the user's own
// system shortcuts as configured in the keyboard settings (symbolic hotkeys), with a fixed shortcut as
// fallback where one exists.

#include <cstdint>
#include <optional>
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

// The user's symbolic hotkey behind a system shortcut name ("overview", "previous_window", ...): the
// window server's number and whether shift is added (the reverse direction of the same hotkey).
struct SymbolicHotkeyRef {
  std::uint32_t id = 0;
  bool add_shift = false;
  bool operator==(const SymbolicHotkeyRef&) const = default;
};
std::optional<SymbolicHotkeyRef> symbolic_hotkey_for(std::string_view name);

enum class HotkeyPost : std::uint8_t { Posted, NotSet, CreationFailed };
// The hotkey as the user set it, as one key-down and key-up without hold time; NotSet when it is switched
// off or unreadable. Callers word the failure themselves.
HotkeyPost post_symbolic_hotkey(EventPoster& events, SymbolicHotkeyRef hotkey);

// The HID system's media key type of a media name ("volume_up" 0, "mute" 7, ...).
std::optional<std::int64_t> media_key_type(std::string_view name);
// The down (0xa00) and up (0xb00) system-defined media key events of a key type; an event that cannot be
// made is skipped. False, with nothing posted, when the application kit's event class is unavailable.
bool post_media_key_pair(EventPoster& events, std::int64_t key_type);

// One step of 4 lines in the direction the user sees (natural scrolling reverses the wheel delta).
BackendStatus post_scroll_lines(const MacPorts& ports, bool up);

}  // namespace zx
