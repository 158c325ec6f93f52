#pragma once

// The in-memory twin of the workspace port; tests script the applications and the process facts.

#include <mutex>

#include "workspace/workspace.hpp"

namespace zx {

class SimWorkspace final : public Workspace {
 public:
  std::vector<RunningApplication> running_applications() override;
  std::optional<RunningApplication> frontmost_application() override;
  std::optional<RunningApplication> application_with_pid(std::int32_t pid) override;
  std::int32_t own_pid() override;
  std::optional<std::string> executable_path() override;
  std::optional<std::string> home_directory() override;
  std::optional<std::string> icon_png(const std::string& path, std::uint32_t edge_px) override;

  void set_running(std::vector<RunningApplication> apps);
  // The frontmost application by process id; nothing: none is frontmost.
  void set_frontmost(std::optional<std::int32_t> pid);
  // Shortcut: one running regular application with this bundle id, frontmost.
  void set_frontmost_bundle_id(std::optional<std::string> bundle_id);
  void set_own_pid(std::int32_t pid);
  void set_executable_path(std::optional<std::string> path);
  void set_home_directory(std::optional<std::string> home);
  // The PNG every icon request answers (nothing: no icon, the default).
  void set_icon_png(std::optional<std::string> png);

 private:
  std::mutex mutex_;
  std::vector<RunningApplication> running_;
  std::optional<std::int32_t> frontmost_;
  std::int32_t own_pid_ = 4242;
  std::optional<std::string> executable_path_;
  std::optional<std::string> home_;
  std::optional<std::string> icon_png_;
};

}  // namespace zx
