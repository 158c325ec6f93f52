#pragma once

// Running AppleScript through the system's osascript tool, and turning the automation errors of macOS into
// sentences that tell the user which permission to grant.

#include <string>
#include <string_view>
#include <vector>

#include "backend/mac_ports.hpp"

namespace zx {

inline constexpr std::string_view kOsascriptTool = "/usr/bin/osascript";

// The scripts, byte for byte. The hide script takes the bundle id as its first argument.
extern const std::string_view kHideAppScript;
extern const std::string_view kMinimizeWindowScript;
extern const std::string_view kCloseWindowScript;
extern const std::string_view kChooseFileScript;
extern const std::string_view kChooseFolderScript;
extern const std::string_view kChooseAppScript;

// The user-facing message for the standard error of a failed osascript run: the Accessibility or
// Automation sentence for their error numbers, else the script's own error text without its position
// prefix and error number.
std::string reduce_osascript_error(std::string_view stderr_bytes);

// Runs the script with the arguments and waits; the trimmed output (invalid UTF-8 replaced) or the message.
BackendResult<std::string> run_osascript(const MacPorts& ports, std::string_view script,
                                         const std::vector<std::string>& args = {});

}  // namespace zx
