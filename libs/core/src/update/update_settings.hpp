#pragma once

// The user's update settings, kept in the library's free `settings` object, and the record that shows
// them to the user interface.

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

inline constexpr std::string_view kUpdateAutoCheckKey = "update_auto_check";
inline constexpr std::string_view kUpdateFeedUrlKey = "update_feed_url";
inline constexpr std::string_view kUpdateSkippedVersionKey = "update_skipped_version";

struct UpdateSettings {
  std::string feed_url;         // trimmed; empty: the default feed
  std::string skipped_version;  // trimmed; empty: nothing skipped
  bool auto_check = true;

  bool operator==(const UpdateSettings&) const = default;
};

struct UpdateSettingsView {
  std::string current_version;
  std::string platform_target;
  bool auto_check = true;
  std::string feed_url;
  std::string default_feed_url;
  std::string skipped_version;
  std::string backups_dir;

  bool operator==(const UpdateSettingsView&) const = default;
};

// Reads the three keys; a value of another JSON type reads as its default. Never fails.
UpdateSettings read_update_settings(const nlohmann::json& settings);

// `settings` with the three keys set from `update` (the auto-check flag always, the texts only when not
// blank, else removed); every other key untouched.
nlohmann::json write_update_settings(nlohmann::json settings, const UpdateSettings& update);

UpdateSettingsView update_settings_view(std::string_view version_text, const UpdateSettings& settings,
                                        const std::filesystem::path& config_dir,
                                        std::string_view platform_target, std::string_view default_feed_url);

// JSON object with the keys in the view's field order.
std::string update_settings_view_json(const UpdateSettingsView& view);

}  // namespace zx
