#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.hpp"
#include "cli/command_tree.hpp"
#include "model/library.hpp"

namespace zx {

// `layers list`, `layers set`, `layers clear` on the active profile of the active remote.
CliResult list_layers(const std::filesystem::path& config_dir);
// Called after parse_action_arg, check_layer_gesture and normalize_app_id accepted the arguments.
CliResult set_layer_override(const std::filesystem::path& config_dir, bool dry_run, const Action& action,
                             std::string_view key, const std::string& app_id, std::string_view name,
                             Gesture gesture);
CliResult clear_layer_override(const std::filesystem::path& config_dir, bool dry_run, std::string_view app,
                               std::string_view key, Gesture gesture);

// The `layers list` items, one per layer in the order given.
nlohmann::json build_layer_entries(const std::vector<AppLayer>& layers);

// The id of a new layer: "layer-" and the smallest number that no layer of the profile uses yet.
std::string next_layer_id(const std::vector<AppLayer>& layers);

// The code-4 failure of an application id that normalize_app_id refused.
CliError invalid_app_id(std::string_view typed, std::string_view reason);

}  // namespace zx
