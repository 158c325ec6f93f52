/*
 * Runs the update check. It picks the feed URL, reads the feed within size caps, parses the
 * release for this platform, then tries to verify it by a signed checksum list or by the feed's
 * own signature before comparing versions. Settings are read under the engine lock, and all
 * network work runs outside that lock. The result says whether a newer version exists and whether
 * the user skipped it. The release is stored in the updater state, where the later download checks
 * its argument against it.
 */
#include "updater/update_check.hpp"

#include "json/json_writer.hpp"
#include "update/release_signature.hpp"
#include "update/update_settings.hpp"
#include "update/update_value_rules.hpp"
#include "updater/update_http.hpp"
#include "updater/updater_messages.hpp"
#include "updater/updater_state.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

namespace msg = updater_msg;

// Asks for the feed as GitHub API JSON or as plain JSON.
constexpr std::string_view kFeedAccept = "Accept: application/vnd.github+json, application/json";

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// The order is a non-blank custom URL, then the stored feed_url, then the configured default, each
// trimmed. Example: a custom URL of "  " falls through to the stored setting.
std::string choose_feed_url(const std::optional<std::string>& custom, const UpdateSettings& settings,
                            const UpdaterConfig& config) {
  if (custom) {
    const auto trimmed = trim_white_space(*custom);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (const auto stored = trim_white_space(settings.feed_url); !stored.empty()) return std::string(stored);
  return config.default_feed_url();
}

// Case A: the release names a checksum list. Unreachable parts leave the release unverified; a signature
// that is too large, unreadable or rejected ends the check.
std::expected<void, std::string> verify_checksum_list(ReleaseInfo& release, const UpdateHttpClient& client,
                                                      const UpdaterConfig& config) {
  auto list_response = download_with_mirrors(client, *release.checksums_url, config);
  // A list that cannot be downloaded or read within its cap leaves signature_verified false
  // without failing the check.
  if (!list_response) return {};
  auto list = read_body_capped(**list_response, config.net().checksum_list_cap, msg::kChecksumListLabel);
  // The list's connection is released before the signature download starts.
  list_response->reset();
  if (!list) return {};
  std::optional<std::string> found;
  // A list that is not valid UTF-8 is still checked against its signature but gives no digest, so
  // the release stays unverified.
  if (is_valid_utf8(*list)) found = find_checksum_for_asset(*list, release.asset_name);
  // Without a signature URL the list is not used: no digest is taken and the check goes on.
  if (!release.signature_url) return {};
  auto signature_response = download_with_mirrors(client, *release.signature_url, config);
  if (!signature_response) return {};
  auto signature =
      read_body_capped(**signature_response, config.net().signature_cap, msg::kChecksumSignatureLabel);
  // An unreachable signature is passed over, but one that cannot be read within its cap fails the
  // whole check.
  if (!signature) return std::unexpected(std::move(signature.error()));
  if (auto verified = verify_release_signature(*list, *signature, config.publisher_key_pem()); !verified)
    return std::unexpected(verified.error().display());
  // A valid signature over a list that does not name the asset still leaves the release
  // unverified.
  if (found) {
    release.expected_sha256 = std::move(*found);
    release.signature_verified = true;
  }
  return {};
}

// Case B: no checksum list; the feed's own detached signature, fetched directly.
std::expected<void, std::string> verify_feed_signature(ReleaseInfo& release, const std::string& feed_url,
                                                       std::string_view feed_body,
                                                       const UpdateHttpClient& client,
                                                       const UpdaterConfig& config) {
  // The signature address comes from the feed URL itself, and no mirrors are tried here.
  auto exchange = HttpExchange::start(client, signature_url_for(feed_url));
  if (!exchange) return {};
  // A failed connection or a non-2xx status leaves the release unverified without an error.
  if (wait_for_head(**exchange, std::nullopt, never_stop) != HeadWait::kHead ||
      !is_success((*exchange)->status()))
    return {};
  auto signature = read_body_capped(**exchange, config.net().signature_cap, msg::kFeedSignatureLabel);
  if (!signature) return std::unexpected(std::move(signature.error()));
  // The signature is checked against the exact feed body bytes that were parsed.
  if (auto verified = verify_release_signature(feed_body, *signature, config.publisher_key_pem()); !verified)
    return std::unexpected(verified.error().display());
  release.signature_verified = true;
  return {};
}

}  // namespace

// "release" is written as null when there is none.
std::string update_check_result_to_json(const UpdateCheckResult& result) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("current_version", result.current_version);
  out.entry_string("platform_target", result.platform_target);
  out.entry_bool("available", result.available);
  out.entry_bool("skipped", result.skipped);
  out.entry_string("feed_url", result.feed_url);
  out.key("release");
  if (result.release) {
    write_release_info(out, *result.release);
  } else {
    out.value_null();
  }
  out.end_object();
  return out.take();
}

std::expected<UpdateCheckResult, std::string> run_update_check(
    UpdaterHost& host, const UpdaterConfig& config, const std::optional<std::string>& custom_feed_url) {
  const std::string version = app_version_text(host);
  UpdateSettings settings;
  host.with_engine_locked(
      [&](EngineSettingsAccess& engine) { settings = read_update_settings(engine.library_settings()); });

  auto feed_url = validate_update_url(choose_feed_url(custom_feed_url, settings, config), false);
  if (!feed_url) return std::unexpected(feed_url.error().display());

  auto client = build_update_http_client(version, config.net().check_timeout_ms, config.net());
  if (!client) return std::unexpected(std::move(client.error()));

  auto exchange = HttpExchange::start(*client, *feed_url, {std::string(kFeedAccept)});
  if (!exchange) return std::unexpected(fill_message(msg::kFeedUnreachable, exchange.error()));
  auto& feed = **exchange;
  // Anything other than a received head is reported as unreachable, with the exchange's failure
  // text or an empty one.
  if (wait_for_head(feed, std::nullopt, never_stop) != HeadWait::kHead)
    return std::unexpected(fill_message(msg::kFeedUnreachable, feed.failure().value_or(std::string())));
  const long status = feed.status();
  // Both 403 and 429 are reported as rate limiting.
  if (status == 403 || status == 429) return std::unexpected(std::string(msg::kFeedRateLimited));
  if (status == 404) return std::unexpected(std::string(msg::kFeedNotPublished));
  if (!is_success(status)) return std::unexpected(fill_message(msg::kFeedHttpStatus, std::to_string(status)));
  auto body = read_body_capped(feed, config.net().feed_cap, msg::kFeedLabel);
  // The feed connection is released once its body is in memory, before any signature request.
  exchange->reset();
  if (!body) return std::unexpected(std::move(body.error()));
  if (!is_valid_utf8(*body)) return std::unexpected(std::string(msg::kFeedNotUtf8));

  auto release = parse_release_feed(*body, config.platform_target(), false, config.release_page_url());
  if (!release) return std::unexpected(release.error().display());
  // Whatever the parser set is discarded, so only the verification below can mark the release as
  // verified.
  release->signature_verified = false;

  // Case A runs when the release names a checksum list, and case B runs otherwise.
  auto signature = release->checksums_url
                       ? verify_checksum_list(*release, *client, config)
                       : verify_feed_signature(*release, *feed_url, *body, *client, config);
  if (!signature) return std::unexpected(std::move(signature.error()));

  // Both versions must parse: a running version that does not parse fails the check even when a
  // release is offered.
  auto running = parse_release_version(version);
  if (!running) return std::unexpected(running.error().display());
  auto offered = parse_release_version(release->version);
  if (!offered) return std::unexpected(offered.error().display());

  UpdateCheckResult result;
  result.current_version = version;
  result.platform_target = config.platform_target();
  // Example: running 1.2.0 with 1.3.0 offered gives true, while an equal version gives false.
  result.available = *offered > *running;
  const auto skipped = strip_version_prefix(settings.skipped_version);
  // A release counts as skipped only when it is newer and the stored skipped version, after
  // strip_version_prefix, equals it ignoring ASCII case.
  result.skipped = result.available && !skipped.empty() && ascii_iequals(skipped, release->version);
  result.feed_url = *feed_url;
  result.release = *release;

  // The release is stored even when it is not newer or is skipped. The download accepts only a
  // release that matches this stored one.
  host.updater_state().last_check_release.set(*release);
  return result;
}

// Argument errors and check errors both come back as error text; success gives the result as
// compact JSON.
CommandAnswer check_for_update(UpdaterHost& host, const UpdaterConfig& config, const nlohmann::json& args) {
  auto custom = optional_text_argument(args, "customFeedUrl");
  if (!custom) return std::unexpected(std::move(custom.error()));
  auto result = run_update_check(host, config, *custom);
  if (!result) return std::unexpected(std::move(result.error()));
  return update_check_result_to_json(*result);
}

}  // namespace zx
