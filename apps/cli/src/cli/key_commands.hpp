#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/command_tree.hpp"
#include "model/library.hpp"

namespace zx {

// `keys list`, `keys set`, `keys clear` on the active profile of the active remote.
CliResult list_keys(const std::filesystem::path& config_dir);
// Called after parse_action_arg and check_key_gesture accepted the action.
CliResult set_key_action(const std::filesystem::path& config_dir, bool dry_run, const Action& action,
                         std::string_view key, Gesture gesture);
CliResult clear_key_action(const std::filesystem::path& config_dir, bool dry_run, std::string_view key,
                           Gesture gesture);

// The `keys list` items, one per button in the order given.
nlohmann::json build_key_entries(const std::vector<Button>& buttons);

// The code-3 failure for a key word no button matches; `layers` gives no hint.
CliError key_not_found(std::string_view key, bool with_hint);

}  // namespace zx
