/*
 * Validates and normalizes the values an updater reads from a feed: addresses, release versions,
 * SHA-256 hex digests and installer file names, plus lookup of one asset's digest in a checksum
 * list. Each check first trims Unicode white space with trim_white_space. Each reports failure as
 * an UpdateError whose kind selects the message prefix that display() adds. The checks are
 * independent pure functions; find_checksum_for_asset builds on parse_sha256_hex and the local
 * split and first_white_space helpers.
 */
#include "update/update_value_rules.hpp"

#include "update/update_messages.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>

namespace zx {

namespace {

UpdateError make_error(UpdateErrorKind kind, std::string_view text) {
  return {kind, std::string(text)};
}

// A non-empty run of ASCII digits that fits in 64 bits (leading zeros allowed).
std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying, since value*10+d overflows exactly when value exceeds
    // (UINT64_MAX-d)/10: 18446744073709551615 parses, 18446744073709551616 fails at its last
    // digit.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Keeps empty fields: "a..b" gives "a", "", "b", and an empty text gives one empty part, which
// parse_u64 and the callers then reject.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for C0 controls and DEL; with space_counts the ASCII space also counts, which is how
// addresses refuse inner blanks while file names keep them.
bool has_control_byte(std::string_view text, bool space_counts) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || (space_counts && c == 0x20)) return true;
  }
  return false;
}

// Byte offset of the first Unicode white-space character in `line`, or its length.
std::size_t first_white_space(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;  // inside a character
    // A position holds white space when trimming the rest moves its start; continuation bytes are
    // skipped above so trimming only starts on a character boundary.
    if (trim_white_space(line.substr(i)).data() != line.data() + i) return i;
  }
  return line.size();
}

}  // namespace

// Each kind puts its own update_msg prefix before the carried text; NoPlatformAsset also appends a
// suffix.
std::string UpdateError::display() const {
  namespace m = update_msg;
  switch (kind) {
    case UpdateErrorKind::InvalidVersion:
      return std::string(m::kInvalidVersionPrefix) + text;
    case UpdateErrorKind::InvalidUrl:
      return std::string(m::kInvalidUrlPrefix) + text;
    case UpdateErrorKind::InvalidManifest:
      return std::string(m::kInvalidManifestPrefix) + text;
    case UpdateErrorKind::NoPlatformAsset:
      return std::string(m::kNoPlatformAssetPrefix) + text + std::string(m::kNoPlatformAssetSuffix);
    case UpdateErrorKind::InvalidFileName:
      return std::string(m::kInvalidFileNamePrefix) + text;
    case UpdateErrorKind::InvalidChecksum:
      return std::string(m::kInvalidChecksumPrefix) + text;
    case UpdateErrorKind::SignatureRejected:
      return std::string(m::kSignatureRejectedPrefix) + text;
  }
  // Reached only for a value outside the listed kinds, which then shows its bare text.
  return text;
}

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any pre-release with the same numbers, so 1.0.0 > 1.0.0-rc.1.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto n = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    if (x.index() != y.index()) {
      // Numeric identifiers sort below text identifiers.
      return x.index() == 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (x.index() == 0) {
      if (auto c = std::get<0>(x) <=> std::get<0>(y); c != 0) return c;
    } else {
      // Text identifiers compare byte by byte, so "beta" > "alpha" and "rc" > "beta".
      if (auto c = std::get<1>(x).compare(std::get<1>(y)); c != 0) {
        return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      }
    }
  }
  // When all shared identifiers are equal, the longer list is greater, so 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

UpdateResult<std::string> validate_update_url(std::string_view url, bool allow_loopback_http) {
  const auto trimmed = trim_white_space(url);
  // Limits the address to 2048 bytes and, with space_counts set, also rejects spaces inside it.
  if (trimmed.empty() || trimmed.size() > 2048 || has_control_byte(trimmed, true)) {
    return std::unexpected(make_error(UpdateErrorKind::InvalidUrl, update_msg::kUrlEmptyOrControl));
  }
  // Prefixes are matched on the lowercased copy, but the trimmed original is what gets returned.
  const auto lower = ascii_lower(trimmed);
  constexpr std::string_view kHttps = "https://";
  if (lower.starts_with(kHttps)) {
    if (lower.size() == kHttps.size() || lower[kHttps.size()] == '/') {
      return std::unexpected(make_error(UpdateErrorKind::InvalidUrl, update_msg::kUrlMissingHost));
    }
    return std::string(trimmed);
  }
  if (allow_loopback_http) {
    for (std::string_view prefix : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
      if (lower.starts_with(prefix)) return std::string(trimmed);
    }
  }
  return std::unexpected(make_error(UpdateErrorKind::InvalidUrl, update_msg::kUrlHttpsOnly));
}

UpdateResult<ReleaseVersion> parse_release_version(std::string_view text) {
  // Failures carry the untrimmed input, so the message quotes exactly what was given.
  const auto fail = [&] { return std::unexpected(make_error(UpdateErrorKind::InvalidVersion, text)); };
  auto rest = trim_white_space(text);
  // Only one leading "v" or "V" is dropped here, unlike strip_version_prefix.
  if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  // Build metadata after "+" never affects the version.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) rest = rest.substr(0, plus);
  std::string_view main = rest;
  std::optional<std::string_view> pre;
  // Only the first "-" splits, so "1.2.3-rc-1" keeps "rc-1" as one text identifier.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    main = rest.substr(0, dash);
    pre = rest.substr(dash + 1);
  }
  const auto pieces = split(main, '.');
  if (pieces.size() < 2 || pieces.size() > 3) return fail();
  ReleaseVersion version;
  const auto major = parse_u64(pieces[0]);
  const auto minor = parse_u64(pieces[1]);
  if (!major || !minor) return fail();
  version.major = *major;
  version.minor = *minor;
  if (pieces.size() == 3) version.patch = parse_u64(pieces[2]).value_or(0);
  if (pre) {
    // A trailing "-" with nothing after it is rejected, as is an empty identifier such as the one
    // in "rc..1".
    if (pre->empty()) return fail();
    for (auto ident : split(*pre, '.')) {
      if (ident.empty()) return fail();
      // All-digit identifiers become numbers, so "01" equals "1"; e.g. "v1.4.0-RC.2+b7" yields 1,
      // 4, 0 with identifiers "rc" and 2.
      if (ident.find_first_not_of("0123456789") == std::string_view::npos) {
        const auto number = parse_u64(ident);
        if (!number) return fail();
        version.pre.emplace_back(*number);
      } else {
        version.pre.emplace_back(ascii_lower(ident));
      }
    }
  }
  return version;
}

std::string_view strip_version_prefix(std::string_view text) {
  auto rest = trim_white_space(text);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  return rest;
}

UpdateResult<std::string> parse_sha256_hex(std::string_view text) {
  auto value = trim_white_space(text);
  // The "sha256:" prefix is matched case-sensitively and may be followed by white space.
  if (value.starts_with("sha256:")) value = trim_white_space(value.substr(7));
  if (value.size() != 64) {
    return std::unexpected(make_error(UpdateErrorKind::InvalidChecksum, text));
  }
  for (char c : value) {
    if (!is_hex(c)) return std::unexpected(make_error(UpdateErrorKind::InvalidChecksum, text));
  }
  // Uppercase digits are accepted but returned in lowercase, so digests from different sources
  // compare equal as strings.
  return ascii_lower(value);
}

UpdateResult<std::string> validate_asset_file_name(std::string_view name) {
  const auto trimmed = trim_white_space(name);
  const auto fail = [&] { return std::unexpected(make_error(UpdateErrorKind::InvalidFileName, name)); };
  if (trimmed.empty() || trimmed.size() > 200) return fail();
  // Path separators and any ".." rule out names that point into other directories; inner spaces
  // stay allowed.
  if (trimmed.find_first_of("/\\") != std::string_view::npos ||
      trimmed.find("..") != std::string_view::npos || has_control_byte(trimmed, false)) {
    return fail();
  }
  const auto lower = ascii_lower(trimmed);
  // Endings are matched on the lowercased copy, so "Setup.EXE" passes and keeps its original case.
  constexpr std::array<std::string_view, 6> kEndings = {".pkg", ".dmg", ".exe", ".msi", ".deb", ".appimage"};
  for (auto ending : kEndings) {
    if (lower.ends_with(ending)) return std::string(trimmed);
  }
  return fail();
}

std::optional<std::string> find_checksum_for_asset(std::string_view list, std::string_view asset_name) {
  const auto wanted = trim_white_space(asset_name);
  if (wanted.empty()) return std::nullopt;
  // Splitting on "\n" alone also handles CRLF lists, since each "\r" is trimmed as white space.
  for (auto raw : split(list, '\n')) {
    const auto line = trim_white_space(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto field_end = first_white_space(line);
    // The first field must be a whole digest; lines whose first field is anything else are
    // skipped.
    auto checksum = parse_sha256_hex(line.substr(0, field_end));
    if (!checksum) continue;
    auto name = trim_white_space(line.substr(field_end));
    while (!name.empty() && name.front() == '*') name.remove_prefix(1);
    name = trim_white_space(name);
    // Only the last path component counts, so "dist/App.dmg" matches "app.dmg" case-insensitively;
    // the first matching line wins.
    if (const auto sep = name.find_last_of("/\\"); sep != std::string_view::npos) name = name.substr(sep + 1);
    if (ascii_iequals(name, wanted)) return std::move(*checksum);
  }
  return std::nullopt;
}

}  // namespace zx
