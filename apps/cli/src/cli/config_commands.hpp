#pragma once

#include <filesystem>

#include "cli/cli_error.hpp"

namespace zx {

// `config validate`: reads like the desktop program, applies the library rules, saves nothing.
CliResult validate_config(const std::filesystem::path& config_dir);
// `config migrate`: loads (converting older formats) and saves back as the current document version.
CliResult migrate_config(const std::filesystem::path& config_dir, bool dry_run);

}  // namespace zx
