#pragma once

// The updater's shared rules for addresses, versions, SHA-256 values and installer file names, the
// checksum-list lookup, and the updater's error. Pure functions: no network, no files, no state.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zx {

enum class UpdateErrorKind {
  InvalidVersion,
  InvalidUrl,
  InvalidManifest,
  NoPlatformAsset,
  InvalidFileName,
  InvalidChecksum,
  SignatureRejected,
};

// One failure of the updater: a kind and the text it carries; display() is what the user reads.
struct UpdateError {
  UpdateErrorKind kind;
  std::string text;

  std::string display() const;
  bool operator==(const UpdateError&) const = default;
};

template <typename T>
using UpdateResult = std::expected<T, UpdateError>;

// A pre-release identifier: numeric, or text with ASCII letters lowercased.
using PreReleaseIdent = std::variant<std::uint64_t, std::string>;

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PreReleaseIdent> pre;

  bool operator==(const ReleaseVersion&) const = default;
};

// Release ordering: a version without pre-release identifiers is greater than one with them; numeric
// identifiers sort below text identifiers.
std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);

// The trimmed address, or InvalidUrl. Plain HTTP only to loopback with an explicit port, when allowed.
UpdateResult<std::string> validate_update_url(std::string_view url, bool allow_loopback_http);

UpdateResult<ReleaseVersion> parse_release_version(std::string_view text);

// The trimmed text without every leading "v" and "V" (how feeds and the skipped version are stored).
std::string_view strip_version_prefix(std::string_view text);

// 64 lowercase hexadecimal digits, or InvalidChecksum.
UpdateResult<std::string> parse_sha256_hex(std::string_view text);

// The trimmed installer name, or InvalidFileName.
UpdateResult<std::string> validate_asset_file_name(std::string_view name);

// The asset's SHA-256 (lowercase) from a sha256sum-style list; lines that do not fit are skipped.
std::optional<std::string> find_checksum_for_asset(std::string_view list, std::string_view asset_name);

}  // namespace zx
