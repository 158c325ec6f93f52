#pragma once

// The permissions and installed parts the program depends on, the System Settings panes that grant them,
// the audio outputs for the voice settings, the notice on exclusive keys, and the indentation reader the
// login item uses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/mac_ports.hpp"

namespace zx {

inline constexpr std::string_view kTccutilTool = "/usr/bin/tccutil";
inline constexpr std::string_view kCaptureCollectorPath = "/Library/PrivilegedHelperTools/Zentravox/ravelcap";
inline constexpr std::string_view kCaptureDaemonPlistPath =
    "/Library/LaunchDaemons/org.zentravox.mac-helper.plist";
inline constexpr std::string_view kFallbackAppBundle = "/Applications/Zentravox.app";

inline constexpr std::string_view kPrivacyPaneUrl = "x-apple.systempreferences:com.apple.preference.security";
inline constexpr std::string_view kAccessibilityPaneUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view kInputMonitoringPaneUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
inline constexpr std::string_view kBluetoothPaneUrl = "x-apple.systempreferences:com.apple.BluetoothSettings";

// Every check made anew.
PermissionStatus permission_status(const MacPorts& ports);

// Asks macOS to show its Accessibility prompt; the answer is not used.
void prompt_accessibility_trust(const MacPorts& ports);

// "accessibility", "input_monitoring", "bluetooth", "reset_accessibility", "reset_input_monitoring",
// "reveal_app"; anything else opens the general Privacy & Security pane.
BackendStatus open_settings_pane(const MacPorts& ports, std::string_view kind);

// The application bundle holding the executable (the nearest ancestor whose extension is "app"), or the
// fixed bundle path when there is none or the path is unknown.
std::string application_bundle_path(const std::optional<std::string>& executable_path);

// Devices that can play audio and have a UID, in the system's order, the virtual microphone marked.
std::vector<AudioOutputDevice> enumerate_audio_outputs(const MacPorts& ports);

BackendResult<std::string> exclusive_keys_notice();

// The leading white space of the first line that starts with "<string>" after it; nothing when no line
// does.
std::optional<std::string> plist_string_indent(std::string_view text);

}  // namespace zx
