#pragma once

// The small commands behind the settings and help pages: a web link in the default browser, the backups
// and logs folders in Finder, the privacy permissions the program needs, and the battery levels remotes
// have reported.

#include <expected>
#include <string>
#include <string_view>

#include "backend/system_tools.hpp"
#include "shell/live_runtime.hpp"

namespace zx {

// Only an HTTPS address with a host passes (the updater's rule, plain HTTP refused); it is opened trimmed.
std::expected<void, std::string> open_external_url(const ToolRoot& tools, std::string_view url);

// "backups" in the engine's configuration directory, created when missing, opened in Finder.
std::expected<void, std::string> open_backups_folder(LiveRuntime& runtime);

// The logs folder of the default data directory (a configuration directory does not move it), created
// when missing and opened in Finder; nothing is ever reported.
void open_logs_dir(const ToolRoot& tools);

// The backend's permission status as a compact object.
std::string permissions_status_json(LiveRuntime& runtime);

// One key per remote id in ascending byte order with its percentage: the engine keeps a level per
// source, and of two sources of one remote the lower level counts.
std::string remote_batteries_json(LiveRuntime& runtime);

}  // namespace zx
