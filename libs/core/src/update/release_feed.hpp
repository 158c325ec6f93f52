#pragma once

// Release feeds (a GitHub Releases API document or a "latest.json" document) read into one ReleaseInfo
// for this platform, the installer asset choice, and ReleaseInfo's own JSON form.

#include "update/update_value_rules.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

class JsonWriter;

// A body above this many bytes is refused before it is parsed.
inline constexpr std::size_t kReleaseFeedMaxBytes = 2'000'000;

struct ReleaseInfo {
  std::string version;
  std::string published_at;
  std::string notes;
  std::string release_url;
  std::string asset_name;
  std::string download_url;
  std::optional<std::string> expected_sha256;
  std::optional<std::string> checksums_url;
  std::optional<std::string> signature_url;
  bool signature_verified = false;
  std::optional<std::uint64_t> size_bytes;

  bool operator==(const ReleaseInfo&) const = default;
};

// Reads one feed document for `platform_target`. `default_release_url` is the build's release page,
// used when the feed names none.
UpdateResult<ReleaseInfo> parse_release_feed(std::string_view body, std::string_view platform_target,
                                             bool allow_loopback_http, std::string_view default_release_url);

// How well an asset name fits a platform target ("macos-x64", "win-x64", ...); 0 means unfit.
std::uint8_t score_release_asset(std::string_view asset_name, std::string_view platform_target);

// JSON form: keys in field order, absent optionals left out.
void write_release_info(JsonWriter& out, const ReleaseInfo& info);
std::string release_info_to_json(const ReleaseInfo& info);

// Reads the JSON form back; errors are the JSON reader's texts (missing, duplicate or mistyped field).
// `value` should come from parse_json_marking_duplicates so that repeated keys are refused.
std::expected<ReleaseInfo, std::string> read_release_info(const nlohmann::json& value);
std::expected<ReleaseInfo, std::string> parse_release_info(std::string_view text);

}  // namespace zx
