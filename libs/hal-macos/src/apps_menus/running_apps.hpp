#pragma once

// The regular applications the user is running, and the application of a process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend_records.hpp"
#include "workspace/workspace.hpp"

namespace zx {

// This program's own bundle identifier.
inline constexpr std::string_view kOwnBundleId = "org.zentravox.desktop";

// Regular applications with a positive process id and a bundle id, without this process and this
// program's identifier; the first per bundle id; ordered by the lower-cased name, then the bundle id.
std::vector<RunningAppInfo> collect_running_apps(Workspace& workspace);
// The process id of the listed application whose bundle id equals the trimmed text (ASCII
// case-insensitive); nothing for an empty text or when none is listed.
std::optional<std::int32_t> pid_of_running_app(Workspace& workspace, std::string_view bundle_id);
// (bundle id, localized name), both trimmed; both empty when the process is not a running application.
std::pair<std::string, std::string> app_info_by_pid(Workspace& workspace, std::int32_t pid);

}  // namespace zx
