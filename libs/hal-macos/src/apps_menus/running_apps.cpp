/*
 * Filters the workspace's running applications to regular ones other than this process and this
 * program's bundle id, keeps one per trimmed bundle id, and orders them by lower-cased name.
 * pid_of_running_app searches that same list, so it finds only applications the listing would
 * show.
 */
#include "apps_menus/running_apps.hpp"

#include <algorithm>
#include <set>

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// An absent text gives an empty string, and a present one is decoded lossily and trimmed.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(trim_white_space(decode_utf8_lossy(*text))) : std::string();
}

}  // namespace

std::vector<RunningAppInfo> collect_running_apps(Workspace& workspace) {
  const std::int32_t own_pid = workspace.own_pid();
  std::vector<RunningAppInfo> apps;
  std::set<std::string> seen;
  for (const RunningApplication& app : workspace.running_applications()) {
    if (app.policy != ActivationPolicy::Regular || app.pid < 1 || app.pid == own_pid) continue;
    std::string id = trimmed(app.bundle_id);
    if (id.empty() || ascii_iequals(id, kOwnBundleId)) continue;
    // Duplicates are checked on the exact trimmed id, so ids that differ only in case are both
    // kept, while the own-id test above ignores ASCII case.
    if (!seen.insert(id).second) continue;
    std::string name = trimmed(app.name);
    if (name.empty()) name = id;
    apps.push_back({std::move(id), std::move(name), app.pid});
  }
  // Sorting by bundle id first and then stable-sorting by lower-cased name orders equal names by
  // bundle id. Each name is lower-cased once per application rather than in every comparison.
  std::ranges::sort(apps, {}, &RunningAppInfo::app_id);
  std::vector<std::pair<std::string, RunningAppInfo>> keyed;
  keyed.reserve(apps.size());
  for (RunningAppInfo& app : apps) keyed.emplace_back(unicode_lower(app.name), std::move(app));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, RunningAppInfo>::first);
  apps.clear();
  for (auto& entry : keyed) apps.push_back(std::move(entry.second));
  return apps;
}

std::optional<std::int32_t> pid_of_running_app(Workspace& workspace, std::string_view bundle_id) {
  const std::string_view wanted = trim_white_space(bundle_id);
  if (wanted.empty()) return std::nullopt;
  for (const RunningAppInfo& app : collect_running_apps(workspace)) {
    if (ascii_iequals(app.app_id, wanted)) return app.pid;
  }
  return std::nullopt;
}

std::pair<std::string, std::string> app_info_by_pid(Workspace& workspace, std::int32_t pid) {
  const auto app = workspace.application_with_pid(pid);
  if (!app) return {};
  return {trimmed(app->bundle_id), trimmed(app->name)};
}

}  // namespace zx
