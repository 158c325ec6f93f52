#pragma once

// The update check: reads the release feed, verifies the release's signed checksum list (or the feed's
// own signature), compares versions, honours the skipped version and remembers the release in
// `last_check_release` for the download.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "update/release_feed.hpp"
#include "updater/update_settings_commands.hpp"
#include "updater/updater_config.hpp"
#include "updater/updater_host.hpp"

namespace zx {

struct UpdateCheckResult {
  std::string current_version;
  std::string platform_target;
  bool available = false;
  bool skipped = false;
  std::string feed_url;
  std::optional<ReleaseInfo> release;
};

std::string update_check_result_to_json(const UpdateCheckResult& result);

// The check itself; `custom_feed_url` is the optional argument (not stored).
std::expected<UpdateCheckResult, std::string> run_update_check(
    UpdaterHost& host, const UpdaterConfig& config, const std::optional<std::string>& custom_feed_url);

// `check_for_update`: "customFeedUrl" (string or null, optional).
CommandAnswer check_for_update(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args);

}  // namespace zx
