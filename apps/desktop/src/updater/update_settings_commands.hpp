#pragma once

// The front-end commands over the user's update settings, and the version text of the application.

#include "update/update_settings.hpp"
#include "updater/updater_config.hpp"
#include "updater/updater_host.hpp"

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zx {

// Answer of a front-end command: its result as JSON text, or one error text for the user.
using CommandAnswer = std::expected<std::string, std::string>;

std::string app_version_text(const UpdaterHost& host);

// The command layer's error for an argument that cannot be read: its name and the reader's text.
std::string bad_command_argument(std::string_view name, const std::string& reader_text);

// An optional text argument of a command: absent or null gives none; another JSON type is the command
// layer's argument error.
std::expected<std::optional<std::string>, std::string> optional_text_argument(const nlohmann::json& args,
                                                                              std::string_view name);

// Reads, changes, saves and shows the update settings under the engine lock; publishes
// `library_changed` after the lock is released. Absent values leave a setting unchanged.
std::expected<UpdateSettingsView, std::string> apply_update_settings(
    UpdaterHost& host, const UpdaterConfig& config, std::optional<bool> auto_check,
    std::optional<std::string> feed_url, std::optional<std::string> skipped_version);

// `get_update_settings`: no arguments; answers the settings view.
CommandAnswer get_update_settings(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args);

// `set_update_settings`: "autoCheck" (boolean), "feedUrl" and "skippedVersion" (strings), each optional
// or null; a value of another type is refused before anything changes.
CommandAnswer set_update_settings(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args);

}  // namespace zx
