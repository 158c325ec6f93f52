/*
 * Lists the ".app" entries of a fixed set of folders for pickers. The entries are first gathered
 * in a map keyed by decoded path text, so each path gets one record and the first folder that
 * yields it wins. The records are then stably sorted by lower-cased name. Because the map is
 * already in path order, equal names stay in path order. A folder that cannot be opened is
 * skipped, and an error while advancing ends that folder's listing.
 */
#include "backend/launchable_apps.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::string_view kOwnBundleStem = "Zentravox";
constexpr std::string_view kSource = "applications";

// The three system folders pass through the tool root so tests can move them; the home folder is
// used as given, outside the root.
std::vector<std::filesystem::path> application_folders(const MacPorts& ports) {
  std::vector<std::filesystem::path> folders = {ports.tools.path("/Applications"),
                                                ports.tools.path("/System/Applications"),
                                                ports.tools.path("/System/Applications/Utilities")};
  if (const auto home = ports.workspace.home_directory())
    folders.push_back(std::filesystem::path(*home) / "Applications");
  return folders;
}

}  // namespace

std::vector<InstalledApp> enumerate_launchable_apps(const MacPorts& ports) {
  std::map<std::string, InstalledApp> by_path;  // ordered by path text, so equal names end up by path
  for (const std::filesystem::path& folder : application_folders(ports)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::filesystem::path& path = it->path();
      const std::filesystem::path file_name = path.filename();
      if (file_name.extension() != ".app") continue;
      const std::string stem = file_name.stem().string();
      // Stems that are not valid UTF-8 are dropped. The own bundle is matched ignoring ASCII case,
      // so "zentravox.app" is left out too.
      if (!is_valid_utf8(stem) || ascii_iequals(stem, kOwnBundleStem)) continue;
      std::string path_text = decode_utf8_lossy(path.string());
      // Keying by the lossily decoded text means two raw paths that decode alike collapse into one
      // record; try_emplace keeps the first.
      by_path.try_emplace(path_text, InstalledApp{stem, path_text, std::string(kSource)});
    }
  }
  std::vector<std::pair<std::string, InstalledApp>> keyed;
  keyed.reserve(by_path.size());
  // The sort key is computed once per app rather than in every comparison.
  for (auto& [path, app] : by_path) keyed.emplace_back(unicode_lower(app.name), std::move(app));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<InstalledApp> out;
  out.reserve(keyed.size());
  for (auto& [key, app] : keyed) out.push_back(std::move(app));
  return out;
}

}  // namespace zx
