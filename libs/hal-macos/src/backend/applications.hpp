#pragma once

// Applications, files, front windows, path choosers and Shortcuts, through the system tools (open, plutil,
// osascript, shortcuts) and the workspace.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps_menus/running_apps.hpp"  // kOwnBundleId
#include "backend/mac_ports.hpp"
#include "process/process_runner.hpp"

namespace zx {

inline constexpr std::string_view kPlutilTool = "/usr/bin/plutil";

// The frontmost application's bundle id, decoded (invalid UTF-8 replaced) and trimmed; nothing when there is
// none or it is empty.
std::optional<std::string> query_frontmost_bundle_id(const MacPorts& ports);

// Hides the application when it is frontmost, else launches or activates it. Only absolute paths are
// opened: a path starting with "-" would reach the tools as an option.
BackendStatus show_or_hide_app(const MacPorts& ports, std::string_view path);

// Opens a file or folder (absolute paths only), with the named application when one is given.
BackendStatus open_target(const MacPorts& ports, std::string_view path,
                          const std::optional<std::string>& application);

// Minimises or closes the front window, or quits the front application; refused while this program is
// frontmost.
BackendStatus window_command(const MacPorts& ports, WindowCommand command);

// "folder", "app", anything else a file; nothing when the user cancels. A chosen root folder stays "/".
BackendResult<std::optional<std::string>> choose_path(const MacPorts& ports, std::string_view kind);

// The failure text of a shortcut run that ended unsuccessfully, from how it ended and its trimmed standard
// error.
std::string shortcut_failure_text(std::string_view name, const ObservedChild::End& end,
                                  std::string_view stderr_text);

// Starts the shortcut without waiting for it to finish. A shortcut still running at the immediate check
// succeeds and is left to a reaper thread; one that already failed reports why. `before_check` runs between
// the start and the check (tests use it to let the child end first).
BackendStatus run_shortcut(const MacPorts& ports, std::string_view name,
                           const std::function<void(const ObservedChild&)>& before_check = {});

// The user's shortcuts; empty when the tool is missing or fails.
std::vector<std::string> shortcut_names(const MacPorts& ports);

}  // namespace zx
