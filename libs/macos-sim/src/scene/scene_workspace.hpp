#pragma once

// The stand-ins' scene file, a test hook (ZENTRAVOX_SIM_SCENE): an end-to-end test names the running
// applications, the front one and their accessibility trees in one JSON file, and switches the front
// application by rewriting it. The macOS ports have no such thing.
//
// Form: {"running": [{"pid": n, "bundle_id": text, "name": text, "policy": "regular" | "accessory" |
// "prohibited"}], "front": pid or null, "accessibility": {the accessibility twin's fixture form}}.
//
// The trees are loaded once, at start (the program changes them as it works: focus moves); "running" and
// "front" are read again whenever the file changes. Write it whole and rename it into place.

#include <cstdint>
#include <ctime>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/sim_accessibility_tree.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {

struct SceneApplications {
  std::vector<RunningApplication> running;
  std::optional<std::int32_t> front;
};

// The running and front applications of a scene text; an error names what is wrong.
std::expected<SceneApplications, std::string> parse_scene_applications(std::string_view text);

// Adds the scene file's "accessibility" trees (when present) to `tree`.
std::expected<void, std::string> load_scene_accessibility(const std::string& path,
                                                          SimAccessibilityTree& tree);

// A workspace whose running and front applications follow the scene file; the process's own facts are the
// inner twin's. A file that cannot be read or parsed keeps the last good applications.
class SceneWorkspace final : public Workspace {
 public:
  SceneWorkspace(std::string path, std::shared_ptr<SimWorkspace> inner);

  std::vector<RunningApplication> running_applications() override;
  std::optional<RunningApplication> frontmost_application() override;
  std::optional<RunningApplication> application_with_pid(std::int32_t pid) override;
  std::int32_t own_pid() override { return inner_->own_pid(); }
  std::optional<std::string> executable_path() override { return inner_->executable_path(); }
  std::optional<std::string> home_directory() override { return inner_->home_directory(); }
  std::optional<std::string> icon_png(const std::string& path, std::uint32_t edge_px) override {
    return inner_->icon_png(path, edge_px);
  }

 private:
  // Reads the file again when its modification time, size or inode changed since the last good read.
  void refresh();

  std::string path_;
  std::shared_ptr<SimWorkspace> inner_;
  std::mutex mutex_;
  bool read_once_ = false;
  struct timespec modified_ {};
  long long size_ = -1;
  unsigned long long inode_ = 0;  // a rename into place is a new file even within one mtime tick
};

}  // namespace zx
