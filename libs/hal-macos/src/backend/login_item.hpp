#pragma once

// Start at login: a per-user LaunchAgent whose property list runs the program with "--start-hidden".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/mac_ports.hpp"

namespace zx {

inline constexpr std::string_view kLoginItemLabel = "org.zentravox.desktop";
inline constexpr std::string_view kStartHiddenSwitch = "--start-hidden";
inline constexpr std::string_view kFallbackProgramPath =
    "/Applications/Zentravox.app/Contents/MacOS/Zentravox";
// The standard system identifier of the property-list document type.
inline constexpr std::string_view kPlistDtdUrl = "http://www.apple.com/DTDs/PropertyList-1.0.dtd";

// HOME/Library/LaunchAgents/org.zentravox.desktop.plist; nothing without HOME.
std::optional<std::filesystem::path> launch_agent_path(const MacPorts& ports);

// The property list that runs `program_path` hidden at login.
std::string login_item_plist(std::string_view program_path);

// The file with "--start-hidden" added to its program arguments, or nothing when there is nothing to do or
// the text lacks the expected tags and closed values (the file is then left alone).
std::optional<std::string> add_start_hidden_switch(std::string_view plist);

bool login_item_enabled(const MacPorts& ports);
BackendStatus write_login_item(const MacPorts& ports, bool enabled);
BackendResult<bool> refresh_login_item(const MacPorts& ports);

}  // namespace zx
