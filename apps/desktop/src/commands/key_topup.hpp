#pragma once

// The Bluetooth logging profile, "Zentravox 补键组件" to the user: the Bluetooth system-log reader sees the
// key reports of Bluetooth remotes only while a configuration profile turns on private-data logging for
// the system's Bluetooth subsystem. These commands tell whether such a profile is installed, hand the
// shipped one to System Settings and open the profiles pane; the user finishes there.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/system_tools.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kKeyTopupProfileName = "Zentravox-BluetoothLogging.mobileconfig";
inline constexpr std::string_view kKeyTopupProfileId = "org.zentravox.bluetooth-logging";
inline constexpr std::string_view kSystemProfilerTool = "/usr/sbin/system_profiler";
inline constexpr std::string_view kProfilesPaneUrl =
    "x-apple.systempreferences:com.apple.Profiles-Settings.extension";

struct KeyTopupStatus {
  bool supported = true;
  bool installed = false;
  bool restart_needed = false;
  bool operator==(const KeyTopupStatus&) const = default;
};

// Whether the system profiler's report (any bytes) shows our profile, or another one that turns on
// Bluetooth private-data logging: plain substrings, no XML reading.
bool key_topup_installed(std::string_view profiler_output);

// Asks "/usr/sbin/system_profiler"; a tool that cannot be started means not installed.
KeyTopupStatus key_topup_status(const ToolRoot& tools);
// {"supported", "installed", "restart_needed"}.
std::string key_topup_status_json(const KeyTopupStatus& status);

// The profile in the resource directory's "resources" folder, else directly in it; a regular file only.
std::optional<std::filesystem::path> find_key_topup_profile(const std::filesystem::path& resource_dir);

// Copies the shipped profile into a fresh private folder of the temporary directory, opens it (the
// system queues it for installation) and the profiles pane; answers what the user does next.
std::expected<std::string, std::string> install_key_topup(const Shell& shell, const ToolRoot& tools);
// Opens the profiles pane and answers how to remove the profile there; removes nothing itself.
std::expected<std::string, std::string> uninstall_key_topup(const ToolRoot& tools);
// "/usr/bin/open" of the profiles pane, waited for; only a failure to start it is an error.
std::expected<void, std::string> open_profiles_pane(const ToolRoot& tools);

}  // namespace zx
