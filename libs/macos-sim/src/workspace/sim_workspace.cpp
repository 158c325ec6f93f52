/*
 * Answers the workspace queries from fields that tests set; every getter and setter takes the one
 * mutex, so a test thread can rescript the workspace while the code under test reads it. Queries
 * return copies of the stored list and optionals, so callers never hold references into the
 * guarded state. The frontmost application is stored only as a pid and looked up in the running
 * list on each call, so the two can be set in either order.
 */
#include "workspace/sim_workspace.hpp"

namespace zx {

std::vector<RunningApplication> SimWorkspace::running_applications() {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<RunningApplication> SimWorkspace::frontmost_application() {
  std::lock_guard lock(mutex_);
  if (!frontmost_) return std::nullopt;
  // An unset frontmost pid, or one with no matching running entry, yields nothing; with duplicate
  // pids the first in list order wins.
  for (const RunningApplication& app : running_) {
    if (app.pid == *frontmost_) return app;
  }
  return std::nullopt;
}

std::optional<RunningApplication> SimWorkspace::application_with_pid(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  for (const RunningApplication& app : running_) {
    if (app.pid == pid) return app;
  }
  return std::nullopt;
}

std::int32_t SimWorkspace::own_pid() {
  std::lock_guard lock(mutex_);
  return own_pid_;
}

std::optional<std::string> SimWorkspace::executable_path() {
  std::lock_guard lock(mutex_);
  return executable_path_;
}

std::optional<std::string> SimWorkspace::home_directory() {
  std::lock_guard lock(mutex_);
  return home_;
}

// Path and edge size are ignored: every request gets the same scripted PNG, or nothing when none
// is set.
std::optional<std::string> SimWorkspace::icon_png(const std::string&, std::uint32_t) {
  std::lock_guard lock(mutex_);
  return icon_png_;
}

void SimWorkspace::set_running(std::vector<RunningApplication> apps) {
  std::lock_guard lock(mutex_);
  running_ = std::move(apps);
}

void SimWorkspace::set_frontmost(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  frontmost_ = pid;
}

void SimWorkspace::set_frontmost_bundle_id(std::optional<std::string> bundle_id) {
  std::lock_guard lock(mutex_);
  constexpr std::int32_t kFrontPid = 501;
  // Drops any earlier entry with pid 501, so repeated calls keep one such application instead of
  // stacking duplicates; other running entries stay. A bundle id of nothing still gives a
  // frontmost application, just without an id.
  std::erase_if(running_, [](const RunningApplication& a) { return a.pid == kFrontPid; });
  running_.push_back(RunningApplication{std::move(bundle_id), "Front", kFrontPid, ActivationPolicy::Regular});
  frontmost_ = kFrontPid;
}

void SimWorkspace::set_own_pid(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  own_pid_ = pid;
}

void SimWorkspace::set_executable_path(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  executable_path_ = std::move(path);
}

void SimWorkspace::set_home_directory(std::optional<std::string> home) {
  std::lock_guard lock(mutex_);
  home_ = std::move(home);
}

void SimWorkspace::set_icon_png(std::optional<std::string> png) {
  std::lock_guard lock(mutex_);
  icon_png_ = std::move(png);
}

}  // namespace zx
