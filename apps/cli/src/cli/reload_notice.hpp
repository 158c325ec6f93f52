#pragma once

#include <expected>
#include <filesystem>

#include "cli/cli_error.hpp"

namespace zx {

// Tells a desktop program running on the directory to reload its configuration. No running program is
// success; a refusal or a failed request is a code-5 error (the files stay written).
std::expected<void, CliError> notify_desktop_reload(const std::filesystem::path& config_dir);

}  // namespace zx
