#pragma once

#include <filesystem>
#include <string_view>

#include "cli/cli_error.hpp"

namespace zx {

// `remotes list`, `remotes use REMOTE`, `profiles list`, `profiles use PROFILE`.
CliResult list_remotes(const std::filesystem::path& config_dir);
CliResult use_remote(const std::filesystem::path& config_dir, bool dry_run, std::string_view remote);
CliResult list_profiles(const std::filesystem::path& config_dir);
CliResult use_profile(const std::filesystem::path& config_dir, bool dry_run, std::string_view profile);

}  // namespace zx
