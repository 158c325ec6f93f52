#pragma once

// The installer download: refusals, the pre-update backup, the transfer into "updates/<asset>.part"
// with a size cap and hashing on the way, progress events, cancelling, verification and the record of
// the verified file.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/release_feed.hpp"
#include "updater/update_http.hpp"
#include "updater/update_settings_commands.hpp"
#include "updater/updater_config.hpp"
#include "updater/updater_host.hpp"

namespace zx {

inline constexpr std::string_view kUpdateProgressEvent = "zentravox://update-progress";
inline constexpr std::uint64_t kProgressIntervalMs = 120;

struct DownloadedUpdate {
  std::string version;
  std::string asset_name;
  std::string file_path;
  std::string sha256;
  bool sha256_verified = true;
  bool signature_verified = false;
  std::uint64_t size_bytes = 0;
  std::string backup_path;

  bool operator==(const DownloadedUpdate&) const = default;
};

std::string downloaded_update_to_json(const DownloadedUpdate& update);

struct UpdateProgress {
  std::string stage;  // "backing_up", "downloading", "verifying", "ready", "cancelled", "error"
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::uint64_t percent = 0;
  std::string message;
};

std::string update_progress_to_json(const UpdateProgress& progress);

// Emits "zentravox://update-progress"; a failed emission is ignored.
void emit_update_progress(UpdaterHost& host, const UpdateProgress& progress);

// True at once when the cancel flag is set; otherwise one round of the wait (`tick`, at most 25 ms),
// after which the caller looks at the other side and comes back.
bool wait_cancel_or_tick(const std::atomic<bool>& cancel, const NetworkTick& tick);

// The whole task for a release argument (compared with `last_check_release`, never trusted itself).
std::expected<DownloadedUpdate, std::string> update_download_task(UpdaterHost& host,
                                                                  const UpdaterConfig& config,
                                                                  const ReleaseInfo& argument);

// `download_update`: "release", a ReleaseInfo object as the check answered it.
CommandAnswer download_update(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args);

}  // namespace zx
