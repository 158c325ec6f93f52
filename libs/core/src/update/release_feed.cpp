/*
 * Reads an update feed in one of two JSON forms and produces a ReleaseInfo for one platform
 * target; it also writes ReleaseInfo as its own JSON and reads it back. parse_release_feed picks
 * the form. An object with a string version and an object platforms is the latest-file form,
 * looked up by exact platform key; otherwise tag_name marks the release-API form, where assets are
 * ranked by score_release_asset and the highest wins. Both paths check the version, the asset file
 * name and each used URL, and fall back to the build's release page. write_release_info omits
 * unset optional fields, and read_release_info accepts them missing or null.
 */
#include "update/release_feed.hpp"

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "update/update_messages.hpp"
#include "util/utf8.hpp"

#include <initializer_list>

namespace zx {

namespace {

using Json = nlohmann::json;

// Feed-shape problems map to InvalidManifest. A missing platform asset uses NoPlatformAsset
// instead.
UpdateError manifest_error(std::string_view text) {
  return {UpdateErrorKind::InvalidManifest, std::string(text)};
}

// Plain case-sensitive substring test; score_release_asset passes names already lower-cased.
bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (contains(text, w)) return true;
  }
  return false;
}

// Points into the document and is null when the key is missing or not a string. It is valid only
// while the document lives.
const std::string* string_member(const Json& object, std::string_view key) {
  const Json* v = jsonf::find(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::string string_or_empty(const Json& object, std::string_view key) {
  const auto* s = string_member(object, key);
  return s ? *s : std::string();
}

// Accepts unsigned or non-negative signed integers. A negative, fractional or non-numeric size
// counts as unknown rather than as an error.
std::optional<std::uint64_t> size_member(const Json& object) {
  const Json* v = jsonf::find(object, "size");
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// The release page: the document's own when it names a non-blank one, else the build's.
UpdateResult<std::string> release_page(const Json& doc, std::string_view key, bool allow_loopback_http,
                                       std::string_view default_release_url) {
  const auto* page = string_member(doc, key);
  // A blank page falls back to the default, but a non-blank invalid page fails the whole feed.
  if (page && !trim_white_space(*page).empty()) return validate_update_url(*page, allow_loopback_http);
  return std::string(default_release_url);
}

// The file name at the end of an address: after its last "/", query and fragment cut off first.
std::string_view last_url_segment(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.find_last_of('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

UpdateResult<ReleaseInfo> parse_latest_json(const Json& doc, std::string version, std::string_view platform,
                                            bool allow_loopback_http, std::string_view default_release_url) {
  ReleaseInfo info;
  info.version = std::move(version);
  // The outer lookup is on platforms, which parse_release_feed has checked is an object. A target
  // key absent from it gives NoPlatformAsset naming the target.
  const Json* entry = jsonf::find(*jsonf::find(doc, "platforms"), platform);
  if (!entry || !entry->is_object()) {
    return std::unexpected(UpdateError{UpdateErrorKind::NoPlatformAsset, std::string(platform)});
  }
  const auto* url = string_member(*entry, "url");
  if (!url) return std::unexpected(manifest_error(update_msg::kFeedMissingUrl));
  auto download_url = validate_update_url(*url, allow_loopback_http);
  if (!download_url) return std::unexpected(std::move(download_url.error()));
  info.download_url = std::move(*download_url);

  std::string name;
  // An explicit filename wins. Otherwise the last segment of the validated download URL is used.
  if (const auto* filename = string_member(*entry, "filename")) {
    name = *filename;
  } else {
    const auto segment = last_url_segment(info.download_url);
    if (segment.empty()) return std::unexpected(manifest_error(update_msg::kFeedMissingFileName));
    name = std::string(segment);
  }
  auto asset_name = validate_asset_file_name(name);
  if (!asset_name) return std::unexpected(std::move(asset_name.error()));
  info.asset_name = std::move(*asset_name);

  // A blank sha256 counts as absent. A non-blank one must parse, or the feed fails.
  if (const auto* sha = string_member(*entry, "sha256"); sha && !trim_white_space(*sha).empty()) {
    auto hex = parse_sha256_hex(*sha);
    if (!hex) return std::unexpected(std::move(hex.error()));
    info.expected_sha256 = std::move(*hex);
  }
  auto page = release_page(doc, "release_url", allow_loopback_http, default_release_url);
  if (!page) return std::unexpected(std::move(page.error()));
  info.release_url = std::move(*page);
  info.size_bytes = size_member(*entry);
  // "pub_date" counts only when "published_at" is not there at all (a null one still wins).
  const Json* published = jsonf::find(doc, "published_at");
  if (!published) published = jsonf::find(doc, "pub_date");
  // A non-string date, null included, leaves published_at empty.
  if (published && published->is_string()) info.published_at = published->get<std::string>();
  info.notes = std::string(trim_white_space(string_or_empty(doc, "notes")));
  return info;
}

// The best-scoring installer seen so far, with its size kept for size_bytes.
struct AssetCandidate {
  std::string name;
  std::string download_url;
  std::optional<std::uint64_t> size;
};

UpdateResult<ReleaseInfo> parse_github_release(const Json& doc, std::string version,
                                               std::string_view platform, bool allow_loopback_http,
                                               std::string_view default_release_url) {
  ReleaseInfo info;
  info.version = std::move(version);
  const Json* assets = jsonf::find(doc, "assets");
  if (!assets || !assets->is_array()) return std::unexpected(manifest_error(update_msg::kFeedMissingAssets));
  std::optional<AssetCandidate> best;
  // Starting at 0 means an asset scoring 0 is never chosen. Ties keep the earlier asset, since
  // only a strictly higher score replaces it.
  std::uint8_t best_score = 0;
  for (const auto& asset : *assets) {
    if (!asset.is_object()) continue;
    const auto* name = string_member(asset, "name");
    const auto* url = string_member(asset, "browser_download_url");
    if (!name || !url) continue;
    const auto lower = ascii_lower(*name);
    // Checksum and signature files are recognised by exact lower-case name and never compete as
    // installers. An invalid URL for one is dropped without error, and a later asset with the same
    // role overwrites an earlier one.
    if (lower == "sha256sums" || lower == "sha256sums.txt" || lower == "checksums.txt") {
      if (auto ok = validate_update_url(*url, allow_loopback_http)) info.checksums_url = std::move(*ok);
      continue;
    }
    if (lower == "sha256sums.sig" || lower == "sha256sums.txt.sig") {
      if (auto ok = validate_update_url(*url, allow_loopback_http)) info.signature_url = std::move(*ok);
      continue;
    }
    const auto score = score_release_asset(*name, platform);
    if (score > best_score) {
      best_score = score;
      best = AssetCandidate{*name, *url, size_member(asset)};
    }
  }
  if (!best) return std::unexpected(UpdateError{UpdateErrorKind::NoPlatformAsset, std::string(platform)});
  auto asset_name = validate_asset_file_name(best->name);
  if (!asset_name) return std::unexpected(std::move(asset_name.error()));
  info.asset_name = std::move(*asset_name);
  auto download_url = validate_update_url(best->download_url, allow_loopback_http);
  if (!download_url) return std::unexpected(std::move(download_url.error()));
  info.download_url = std::move(*download_url);

  auto page = release_page(doc, "html_url", allow_loopback_http, default_release_url);
  if (!page) return std::unexpected(std::move(page.error()));
  info.release_url = std::move(*page);
  info.notes = std::string(trim_white_space(string_or_empty(doc, "body")));
  // A missing or non-string date gives an empty string; this form has no pub_date fallback.
  info.published_at = string_or_empty(doc, "published_at");
  // Release notes that carry a checksum line for the installer supply the expected value.
  info.expected_sha256 = find_checksum_for_asset(info.notes, info.asset_name);
  info.size_bytes = best->size;
  return info;
}

template <typename T>
std::expected<void, std::string> read_optional(const Json& object, std::string_view key,
                                               std::optional<T>& out) {
  const Json* v = jsonf::find(object, key);
  // Missing and null both leave the optional unchanged, so a file written without the field reads
  // back the same.
  if (!v || v->is_null()) return {};
  // Only string and uint64 fields are read through this template; every other T takes the unsigned
  // branch.
  if constexpr (std::is_same_v<T, std::string>) {
    auto s = jsonf::read_string(*v);
    if (!s) return std::unexpected(std::move(s.error()));
    out = std::move(*s);
  } else {
    auto n = jsonf::read_unsigned<std::uint64_t>(*v);
    if (!n) return std::unexpected(std::move(n.error()));
    out = *n;
  }
  return {};
}

}  // namespace

// Scores run from 0 (unusable) to 100. For macos-arm64, "App-universal.pkg" scores 90,
// "App-arm64.dmg" scores 60, and "App-x86_64.pkg" scores 0 because x86_64 without universal is
// refused.
std::uint8_t score_release_asset(std::string_view asset_name, std::string_view platform_target) {
  const auto name = ascii_lower(asset_name);
  // For every target, names under four characters and signature or checksum files score 0.
  if (name.size() < 4 || name.ends_with(".sig") || name.ends_with(".sha256") ||
      contains(name, "sha256sums")) {
    return 0;
  }
  const bool pkg = name.ends_with(".pkg");
  const bool dmg = name.ends_with(".dmg");
  const bool exe = name.ends_with(".exe");
  const bool msi = name.ends_with(".msi");
  const bool deb = name.ends_with(".deb");
  // Substrings may appear anywhere in the name, so "my-x64-app" counts as x64.
  const bool universal = contains(name, "universal");
  const bool x64 = contains_any(name, {"x64", "x86_64"});
  const bool arm64 = contains_any(name, {"arm64", "aarch64"});
  if (platform_target == "macos-x64") {
    if (arm64 && !universal) return 0;
    if (pkg && x64) return 100;
    if (pkg && universal) return 90;
    if (dmg && (x64 || universal)) return 60;
    return 0;
  }
  if (platform_target == "macos-arm64") {
    if ((x64 || contains(name, "intel")) && !universal) return 0;
    if (pkg && arm64) return 100;
    if (pkg && universal) return 90;
    if (dmg && (arm64 || universal)) return 60;
    return 0;
  }
  if (platform_target == "win-x64") {
    if (arm64) return 0;
    // Examples: "app-win-x64.exe" scores 100, "app-setup.exe" 80 and "app-x64.msi" 60. Any name
    // containing arm64 scores 0 here.
    if (exe && (contains(name, "win-x64") || (contains(name, "x64") && contains(name, "setup")))) return 100;
    if (exe && contains_any(name, {"setup", "win"})) return 80;
    if (msi && contains(name, "x64")) return 60;
    return 0;
  }
  // Unlike the other targets, this one does not refuse names that also mention x64; it only needs
  // arm64.
  if (platform_target == "win-arm64") {
    if (exe && contains(name, "arm64")) return 100;
    if (msi && contains(name, "arm64")) return 60;
    return 0;
  }
  if (platform_target == "linux-x64") {
    if (deb && contains_any(name, {"amd64", "x64"})) return 100;
    if (name.ends_with(".appimage")) return 70;
    return 0;
  }
  if (platform_target == "linux-arm64") {
    if (deb && arm64) return 100;
    return 0;
  }
  // An unknown target scores 0 for every asset, so a release-API feed then gives NoPlatformAsset.
  return 0;
}

UpdateResult<ReleaseInfo> parse_release_feed(std::string_view body, std::string_view platform_target,
                                             bool allow_loopback_http, std::string_view default_release_url) {
  // The size is checked before parsing, so an oversized body is never turned into a tree.
  if (body.size() > kReleaseFeedMaxBytes) return std::unexpected(manifest_error(update_msg::kFeedTooLarge));
  auto parsed = parse_json(body);
  if (!parsed) return std::unexpected(manifest_error(parsed.error()));
  const Json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(manifest_error(update_msg::kFeedNotObject));
  const auto* version_text = string_member(doc, "version");
  const Json* platforms = jsonf::find(doc, "platforms");
  // Both a string version and an object platforms are needed. A document with version but no
  // usable platforms is read as the release-API form through tag_name.
  const bool latest_form = version_text && platforms && platforms->is_object();
  if (!latest_form) {
    version_text = string_member(doc, "tag_name");
    if (!version_text) return std::unexpected(manifest_error(update_msg::kFeedUnknownForm));
  }
  // parse_release_version only validates the text; the prefix-stripped text is what is stored.
  auto version = std::string(strip_version_prefix(*version_text));
  if (auto ok = parse_release_version(version); !ok) return std::unexpected(std::move(ok.error()));
  if (latest_form) {
    return parse_latest_json(doc, std::move(version), platform_target, allow_loopback_http,
                             default_release_url);
  }
  return parse_github_release(doc, std::move(version), platform_target, allow_loopback_http,
                              default_release_url);
}

// The six string fields and signature_verified are always written; the other fields only when set.
void write_release_info(JsonWriter& out, const ReleaseInfo& info) {
  out.begin_object();
  out.entry_string("version", info.version);
  out.entry_string("published_at", info.published_at);
  out.entry_string("notes", info.notes);
  out.entry_string("release_url", info.release_url);
  out.entry_string("asset_name", info.asset_name);
  out.entry_string("download_url", info.download_url);
  if (info.expected_sha256) out.entry_string("expected_sha256", *info.expected_sha256);
  if (info.checksums_url) out.entry_string("checksums_url", *info.checksums_url);
  if (info.signature_url) out.entry_string("signature_url", *info.signature_url);
  out.entry_bool("signature_verified", info.signature_verified);
  if (info.size_bytes) out.entry_uint("size_bytes", *info.size_bytes);
  out.end_object();
}

std::string release_info_to_json(const ReleaseInfo& info) {
  JsonWriter out(JsonStyle::Compact);
  write_release_info(out, info);
  return out.take();
}

std::expected<ReleaseInfo, std::string> read_release_info(const Json& value) {
  // parse_release_info parses with duplicate marking before this check, so a repeated key is
  // refused.
  if (auto ok = jsonf::expect_object(value, "struct ReleaseInfo"); !ok) return std::unexpected(ok.error());
  if (auto ok = jsonf::refuse_duplicates(value); !ok) return std::unexpected(ok.error());
  ReleaseInfo info;
  // All six string fields must be present and strings; none has a default.
  const std::pair<std::string_view, std::string*> required[] = {
      {"version", &info.version},       {"published_at", &info.published_at},
      {"notes", &info.notes},           {"release_url", &info.release_url},
      {"asset_name", &info.asset_name}, {"download_url", &info.download_url},
  };
  for (const auto& [key, field] : required) {
    const Json* v = jsonf::find(value, key);
    if (!v) return std::unexpected(jsonf::missing_field(key));
    auto s = jsonf::read_string(*v);
    if (!s) return std::unexpected(std::move(s.error()));
    *field = std::move(*s);
  }
  if (auto ok = read_optional(value, "expected_sha256", info.expected_sha256); !ok)
    return std::unexpected(ok.error());
  if (auto ok = read_optional(value, "checksums_url", info.checksums_url); !ok)
    return std::unexpected(ok.error());
  if (auto ok = read_optional(value, "signature_url", info.signature_url); !ok)
    return std::unexpected(ok.error());
  // An absent signature_verified keeps the ReleaseInfo default.
  if (const Json* v = jsonf::find(value, "signature_verified")) {
    auto b = jsonf::read_bool(*v);
    if (!b) return std::unexpected(std::move(b.error()));
    info.signature_verified = *b;
  }
  if (auto ok = read_optional(value, "size_bytes", info.size_bytes); !ok) return std::unexpected(ok.error());
  return info;
}

std::expected<ReleaseInfo, std::string> parse_release_info(std::string_view text) {
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return read_release_info(*parsed);
}

}  // namespace zx
