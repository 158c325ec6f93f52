/*
 * Builds entries of the phone's launchable list. add_launchable_app trims and checks the path,
 * answers the existing entry when that path is already listed, and otherwise names a new entry
 * from the given name or the path's stem. It then asks launchable_app_id for an id not yet used in
 * the same vector and appends the entry. Every uniqueness check is a linear scan of that vector.
 */
#include "phone_remote/phone_app_list.hpp"

#include <algorithm>
#include <filesystem>

#include "util/message_template.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Fallback name, used when neither the caller nor the path gives usable text.
constexpr std::string_view kUnnamed = "未命名";

bool id_taken(const std::vector<LaunchableApp>& apps, std::string_view id) {
  return std::ranges::any_of(apps, [&](const LaunchableApp& app) { return app.id == id; });
}

// Only ASCII lowercase letters and digits pass. Each byte of a multi-byte UTF-8 character fails
// this test, so such a character becomes part of a separator run.
bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

// The last component of the path without its extension (trailing separators ignored).
std::string name_from_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are trimmed first, so "/Applications/Foo.app/" gives "Foo". stem() drops only
  // the last extension, so "notes.tar.gz" gives "notes.tar".
  const std::string stem = std::filesystem::path(std::string(path)).stem().string();
  // A root path, an empty stem or a stem that is not valid UTF-8 falls back to the placeholder, so
  // the stored name is always valid text.
  if (stem.empty() || stem == "/" || !is_valid_utf8(stem)) return std::string(kUnnamed);
  return stem;
}

}  // namespace

std::string launchable_app_id(std::string_view name, const std::vector<LaunchableApp>& apps) {
  const std::string lower = unicode_lower(name);
  std::string base;
  bool in_run = false;
  // Example: "Café Menu!" lowers to "café menu!". Both bytes of "é" and the following space form
  // one run, giving "caf_menu_".
  for (const char c : lower) {
    if (is_id_char(c)) {
      base.push_back(c);
      in_run = false;
    } else if (!in_run) {
      base.push_back('_');
      in_run = true;
    }
  }
  // Strips underscores at both ends, so "caf_menu_" becomes "caf_menu". An all-underscore base
  // finds npos, becomes empty, and then becomes "app".
  const auto first = base.find_first_not_of('_');
  base =
      first == std::string::npos ? std::string() : base.substr(first, base.find_last_not_of('_') - first + 1);
  if (base.empty()) base = "app";
  if (!id_taken(apps, base)) return base;
  // Suffixes start at 2 and count upward. With "mail" and "mail_2" taken, the answer is "mail_3".
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fill_message("{}_{}", {base, std::to_string(n)});
    if (!id_taken(apps, candidate)) return candidate;
  }
}

std::expected<LaunchableApp, std::string> add_launchable_app(std::vector<LaunchableApp>& apps,
                                                             std::string_view name, std::string_view path) {
  const std::string_view trimmed_path = trim_white_space(path);
  // An embedded NUL is refused, so no stored path can be cut short by code that treats it as a C
  // string.
  if (trimmed_path.empty() || trimmed_path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string(kAppPathInvalid));
  }
  // The size limit is checked before the duplicate lookup, so a full list refuses even a path it
  // already holds.
  if (apps.size() >= kMaxLaunchableApps) {
    return std::unexpected(fill_message(kTooManyApps, std::to_string(kMaxLaunchableApps)));
  }
  const auto listed = std::ranges::find(apps, trimmed_path, &LaunchableApp::path);
  if (listed != apps.end()) return *listed;
  std::string app_name(trim_white_space(name));
  if (app_name.empty()) app_name = name_from_path(trimmed_path);
  // The id is made before push_back, so it is checked against the list without the new entry. The
  // entry is copied into the vector and also returned.
  LaunchableApp app{launchable_app_id(app_name, apps), std::move(app_name), std::string(trimmed_path)};
  apps.push_back(app);
  return app;
}

}  // namespace zx
