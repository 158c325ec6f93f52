/*
 * Downloads an installer for a release that an earlier check stored and verified, after first
 * writing a pre-update backup. update_download_task claims the shared running flag, checks its
 * argument against last_check_release and writes the backup under the engine lock. It then
 * validates the digest, URL and asset name. Transfer::run streams the body into a ".part" file
 * while hashing it, and renames the file into place once the SHA-256 matches. Progress goes out
 * through emit_update_progress as stages backing_up, downloading, verifying, ready, cancelled and
 * error. Cancellation is polled through update_cancel_requested between network ticks. The result
 * is recorded in downloaded_update.
 */
#include "updater/update_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "backup/backup_document.hpp"
#include "base/errno_text.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"
#include "json/json_writer.hpp"
#include "update/update_value_rules.hpp"
#include "updater/pre_update_backup.hpp"
#include "updater/updater_messages.hpp"
#include "updater/updater_state.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

namespace msg = updater_msg;
namespace fs = std::filesystem;

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Clears the running flag however the task ends.
class RunningClaim {
 public:
  // The claim holds a share of the flag, so the flag outlives any state change until the
  // destructor clears it.
  explicit RunningClaim(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  // This runs on every return after the claim is made, including errors and cancellation.
  ~RunningClaim() { flag_->store(false); }
  RunningClaim(const RunningClaim&) = delete;
  RunningClaim& operator=(const RunningClaim&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

// Two empty optionals are equal; one empty and one set are not.
bool same_optional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only exactly 64 hex digits after trimming are accepted, in either case. Example: 63 digits, or
// 64 with a "g" among them, give nothing.
std::optional<std::string> official_digest(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = trim_white_space(*text);
  if (trimmed.size() != 64) return std::nullopt;
  for (char c : trimmed)
    if (!is_hex_digit(c)) return std::nullopt;
  return std::string(trimmed);
}

// The sum clamps at the maximum instead of wrapping, so the cap check still sees an over-large
// total.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Example: 50 of 200 bytes gives 25. Equal bytes and total give 99, because 100 is left for the
// verifying and ready events. An unknown or zero total gives 0.
std::uint64_t download_percent(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return 0;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = bytes > max / 100 ? max : bytes * 100;
  return std::min<std::uint64_t>(scaled / *total, 99);
}

// Short writes are looped over and EINTR is retried. On any other error the errno is returned, and
// part of the bytes may already be written.
std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Missing parents are created. An existing non-directory at the path fails as not_a_directory, as
// does any creation error.
std::expected<void, std::string> make_updates_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected(fill_message(msg::kUpdatesDirFailed, errno_text(ec.value())));
  return {};
}

// The refusals of steps 1 to 6: a copy of the stored release, or the reason.
std::expected<ReleaseInfo, std::string> accepted_release(UpdaterState& state, const ReleaseInfo& argument) {
  const auto stored = state.last_check_release.get();
  if (!stored) return fail(msg::kNoCheckYet);
  // Every field the download relies on must match the checked release, so the argument cannot swap
  // in another URL, asset name or digest.
  if (stored->version != argument.version || stored->download_url != argument.download_url ||
      stored->asset_name != argument.asset_name ||
      !same_optional(stored->expected_sha256, argument.expected_sha256))
    return fail(msg::kReleaseMismatch);
  // Only a release verified during the check may be downloaded.
  if (!stored->signature_verified) return fail(msg::kReleaseUnsigned);
  return *stored;
}

// Holds references owned by update_download_task, which outlives run.
struct Transfer {
  UpdaterHost& host;
  const UpdaterConfig& config;
  const std::atomic<bool>& cancel;
  const ReleaseInfo& release;
  std::string asset_name;

  void emit(std::string_view stage, std::uint64_t bytes, std::optional<std::uint64_t> total,
            std::uint64_t percent, std::string message) {
    emit_update_progress(host, UpdateProgress{std::string(stage), bytes, total, percent, std::move(message)});
  }
  std::unexpected<std::string> cancelled(std::uint64_t bytes, std::optional<std::uint64_t> total) {
    emit("cancelled", bytes, total, 0, std::string(msg::kCancelled));
    return fail(msg::kCancelled);
  }

  // Steps 14 to 21: the verified installer at `final_path` and its size and digest.
  std::expected<std::pair<std::uint64_t, std::string>, std::string> run(const UpdateHttpClient& client,
                                                                        const std::string& url,
                                                                        const std::string& expected,
                                                                        const fs::path& part_path,
                                                                        const fs::path& final_path) {
    // The stop poll lets a cancel request end the connection and mirror attempts, and it pumps the
    // network otherwise.
    const StopPoll stop = [&](const NetworkTick& tick) { return wait_cancel_or_tick(cancel, tick); };
    auto response = download_with_mirrors(client, url, config, stop);
    if (!response) {
      if (response.error().stopped) return cancelled(0, release.size_bytes);
      return std::unexpected(fill_message(msg::kDownloadFailed, response.error().text));
    }
    HttpExchange& body = **response;
    // The response's exact length is preferred over the size from the feed; either may be absent.
    const auto total = body.exact_length() ? body.exact_length() : release.size_bytes;
    const std::uint64_t cap = config.net().installer_cap;
    // A known size over the cap fails before any file is created. An unknown size is checked while
    // reading.
    if (total && *total > cap) return fail(msg::kInstallerTooLarge);

    // No link is followed: a planted link is a creation failure.
    UniqueFd file(::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return std::unexpected(fill_message(msg::kPartCreateFailed, errno_text(errno)));
    const std::string downloading = fill_message(msg::kProgressDownloading, asset_name);
    Sha256 hasher;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> last_event_ms;  // none: the first piece always reports
    emit("downloading", 0, total, 0, downloading);

    // The file is closed before it is removed, so no partial installer is left after any failure
    // below.
    auto abandon = [&]() {
      file.reset();
      remove_quietly(part_path);
    };
    std::string piece;
    while (true) {
      // Each turn either sees a cancel or pumps the body for one tick.
      if (wait_cancel_or_tick(cancel, [&](std::uint64_t ms) { body.pump(ms); })) {
        abandon();
        return cancelled(bytes, total);
      }
      body.take_body(piece);
      // An empty piece before the end means nothing arrived this tick. At the end, a recorded
      // failure tells a cut transfer from a clean finish.
      if (piece.empty()) {
        if (!body.finished()) continue;
        if (body.failure()) {
          abandon();
          return std::unexpected(fill_message(msg::kBodyInterrupted, *body.failure()));
        }
        break;
      }
      bytes = saturating_add(bytes, piece.size());
      // The cap is checked before the piece is written, so bytes beyond the cap never reach the
      // disk.
      if (bytes > cap) {
        abandon();
        return fail(msg::kInstallerTooLarge);
      }
      if (auto written = write_all(file.get(), piece); !written) {
        const int err = written.error();
        abandon();
        return std::unexpected(fill_message(msg::kPartWriteFailed, errno_text(err)));
      }
      hasher.update(piece);
      const std::uint64_t now = host.clock().now_ms();
      // Later pieces report only once kProgressIntervalMs has passed since the last event.
      if (!last_event_ms || now - *last_event_ms >= kProgressIntervalMs) {
        last_event_ms = now;
        emit("downloading", bytes, total, download_percent(bytes, total), downloading);
      }
    }
    // The file is closed and the connection released before the digest is compared.
    file.reset();
    response->reset();

    emit("verifying", bytes, bytes, 100, std::string(msg::kProgressVerifying));
    std::string digest = hasher.finish_hex();
    // The comparison ignores case because the official digest may be upper-case hex.
    if (!ascii_iequals(digest, expected)) {
      remove_quietly(part_path);
      emit("error", bytes, bytes, 0, std::string(msg::kProgressDigestMismatch));
      return fail(msg::kDigestMismatch);
    }
    // A cancel that arrives during the last pieces or verification still discards the verified
    // file.
    if (cancel.load()) {
      remove_quietly(part_path);
      return cancelled(bytes, bytes);
    }
    // One rename replaces an older installer of that name, so a failure keeps the earlier file.
    if (::rename(part_path.c_str(), final_path.c_str()) != 0) {
      const int err = errno;
      remove_quietly(part_path);
      return std::unexpected(fill_message(msg::kSaveInstallerFailed, errno_text(err)));
    }
    return std::pair{bytes, std::move(digest)};
  }
};

}  // namespace

// The fields are written as strings, except the two verification flags and the size.
std::string downloaded_update_to_json(const DownloadedUpdate& update) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("version", update.version);
  out.entry_string("asset_name", update.asset_name);
  out.entry_string("file_path", update.file_path);
  out.entry_string("sha256", update.sha256);
  out.entry_bool("sha256_verified", update.sha256_verified);
  out.entry_bool("signature_verified", update.signature_verified);
  out.entry_uint("size_bytes", update.size_bytes);
  out.entry_string("backup_path", update.backup_path);
  out.end_object();
  return out.take();
}

std::string update_progress_to_json(const UpdateProgress& progress) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("stage", progress.stage);
  out.entry_uint("downloaded_bytes", progress.downloaded_bytes);
  out.key("total_bytes");
  if (progress.total_bytes) {
    out.value_uint(*progress.total_bytes);
  } else {
    out.value_null();
  }
  out.entry_uint("percent", progress.percent);
  out.entry_string("message", progress.message);
  out.end_object();
  return out.take();
}

void emit_update_progress(UpdaterHost& host, const UpdateProgress& progress) {
  host.emit_event(kUpdateProgressEvent, update_progress_to_json(progress));
}

// Returns true without ticking when a cancel is set. Otherwise it pumps one kNetworkTickMs tick
// and returns false, so callers see a cancel between ticks.
bool wait_cancel_or_tick(const std::atomic<bool>& cancel, const NetworkTick& tick) {
  if (cancel.load()) return true;
  tick(kNetworkTickMs);
  return false;
}

std::expected<DownloadedUpdate, std::string> update_download_task(UpdaterHost& host,
                                                                  const UpdaterConfig& config,
                                                                  const ReleaseInfo& argument) {
  UpdaterState& state = host.updater_state();
  const auto running = state.update_download_running;
  const auto cancel = state.update_cancel_requested;
  bool expected_idle = false;
  // Only one download runs at a time. A refused call returns before the claim exists, so it never
  // clears the running download's flag.
  if (!running->compare_exchange_strong(expected_idle, true)) return fail(msg::kDownloadRunning);
  RunningClaim claim(running);
  // The cancel flag is cleared after the claim, so a cancel left from an earlier download does not
  // stop this one.
  cancel->store(false);

  auto accepted = accepted_release(state, argument);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  const ReleaseInfo release = std::move(*accepted);

  const std::string version = app_version_text(host);
  emit_update_progress(host, {"backing_up", 0, release.size_bytes, 0, std::string(msg::kProgressBackingUp)});
  const std::string platform = host.platform_name();
  // The backup starts as an empty error, which the locked lambda replaces.
  std::expected<std::string, std::string> backup = std::unexpected(std::string());
  fs::path updates_dir;
  host.with_engine_locked([&](EngineSettingsAccess& engine) {
    backup = pre_update_backup(engine, platform, version, release.version, unix_time_secs());
    // updates_dir is set only when the backup succeeds, and both are taken under one lock.
    if (backup) updates_dir = engine.config_dir() / "updates";
  });
  if (!backup) return std::unexpected(std::move(backup.error()));
  // A cancel during the backup stops before any network work, and the backup file stays.
  if (cancel->load()) {
    emit_update_progress(host, {"cancelled", 0, release.size_bytes, 0, std::string(msg::kCancelled)});
    return fail(msg::kCancelled);
  }

  // A digest that is not 64 hex digits refuses the download, even though the backup is already
  // written.
  const auto expected = official_digest(release.expected_sha256);
  if (!expected) return fail(msg::kNoOfficialDigest);
  auto url = validate_update_url(release.download_url, false);
  if (!url) return std::unexpected(url.error().display());
  auto asset_name = validate_asset_file_name(release.asset_name);
  if (!asset_name) return std::unexpected(asset_name.error().display());

  if (auto made = make_updates_dir(updates_dir); !made) return std::unexpected(std::move(made.error()));
  const fs::path final_path = updates_dir / *asset_name;
  // Example: asset "App-1.3.0.dmg" gives "App-1.3.0.dmg.part" in the same directory, so the final
  // rename stays within one filesystem.
  const fs::path part_path = updates_dir / (*asset_name + ".part");
  // No resume: a leftover partial file is dropped and the download starts over.
  remove_quietly(part_path);

  auto client = build_update_http_client(version, config.net().download_timeout_ms, config.net());
  if (!client) return std::unexpected(std::move(client.error()));

  Transfer transfer{host, config, *cancel, release, *asset_name};
  auto done = transfer.run(*client, *url, *expected, part_path, final_path);
  if (!done) return std::unexpected(std::move(done.error()));

  const auto [bytes, digest] = std::move(*done);
  emit_update_progress(host, {"ready", bytes, bytes, 100, std::string(msg::kProgressReady)});
  // sha256_verified is set to true because run returns a value only after the digest matched.
  DownloadedUpdate update{release.version, *asset_name, final_path.string(),
                          digest,          true,        release.signature_verified,
                          bytes,           *backup};
  state.downloaded_update.set(update);
  return update;
}

CommandAnswer download_update(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args) {
  // A non-object args and an object without "release" both give the same missing-field error.
  const nlohmann::json* value = args.is_object() && args.contains("release") ? &args.at("release") : nullptr;
  if (!value) return std::unexpected(bad_command_argument("release", "missing field `release`"));
  auto release = read_release_info(*value);
  if (!release) return std::unexpected(bad_command_argument("release", release.error()));
  auto update = update_download_task(host, config, *release);
  if (!update) return std::unexpected(std::move(update.error()));
  return downloaded_update_to_json(*update);
}

}  // namespace zx
