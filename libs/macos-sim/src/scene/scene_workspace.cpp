/*
 * Keeps a workspace's running and front applications in step with a JSON scene file. Each query on
 * SceneWorkspace first calls refresh, which re-reads the file only when stat reports a changed
 * stamp, parses it with parse_scene_applications, and pushes the result into the inner workspace
 * that then answers. load_scene_accessibility reads the same file's trees separately, into a
 * caller's tree.
 */
#include "scene/scene_workspace.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

namespace zx {

namespace {

// Returns the bytes unchanged; nullopt only when the file cannot be opened, so an empty file
// yields an empty string.
std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A key that is absent or holds a non-string, such as a number or null, counts as missing rather
// than as an error.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::expected<SceneApplications, std::string> parse_scene_applications(std::string_view text) {
  const nlohmann::json scene = nlohmann::json::parse(text, nullptr, false);
  if (scene.is_discarded() || !scene.is_object()) return std::unexpected("the scene is not a JSON object");
  SceneApplications apps;
  if (const auto running = scene.find("running"); running != scene.end()) {
    if (!running->is_array()) return std::unexpected("\"running\" is not a list");
    for (const nlohmann::json& item : *running) {
      // Only a JSON integer passes: {"pid": 7.0} or {"pid": "7"} fails the whole scene.
      if (!item.is_object() || !item.contains("pid") || !item["pid"].is_number_integer()) {
        return std::unexpected("a running application needs an integer \"pid\"");
      }
      RunningApplication app;
      app.pid = item["pid"].get<std::int32_t>();
      app.bundle_id = optional_text(item, "bundle_id");
      app.name = optional_text(item, "name");
      // A missing or non-string policy counts as "regular", which keeps RunningApplication's
      // default; any other unknown text fails.
      const std::string policy = optional_text(item, "policy").value_or("regular");
      if (policy == "accessory") {
        app.policy = ActivationPolicy::Accessory;
      } else if (policy == "prohibited") {
        app.policy = ActivationPolicy::Prohibited;
      } else if (policy != "regular") {
        return std::unexpected("unknown policy \"" + policy + "\"");
      }
      apps.running.push_back(std::move(app));
    }
  }
  if (const auto front = scene.find("front"); front != scene.end() && !front->is_null()) {
    if (!front->is_number_integer()) return std::unexpected("\"front\" is not a process id");
    apps.front = front->get<std::int32_t>();
  }
  return apps;
}

std::expected<void, std::string> load_scene_accessibility(const std::string& path,
                                                          SimAccessibilityTree& tree) {
  const auto text = read_whole(path);
  if (!text) return std::unexpected("cannot read " + path);
  const nlohmann::json scene = nlohmann::json::parse(*text, nullptr, false);
  if (scene.is_discarded() || !scene.is_object()) return std::unexpected("the scene is not a JSON object");
  const auto trees = scene.find("accessibility");
  // A scene without trees loads nothing and still succeeds.
  if (trees == scene.end()) return {};
  // The subtree is serialized back to text for the tree's own loader, whose error is returned as
  // it is.
  return tree.load_json(trees->dump());
}

SceneWorkspace::SceneWorkspace(std::string path, std::shared_ptr<SimWorkspace> inner)
    : path_(std::move(path)), inner_(std::move(inner)) {}

void SceneWorkspace::refresh() {
  std::lock_guard lock(mutex_);
  struct stat info {};
  // An unreadable path keeps the applications from the last good read.
  if (::stat(path_.c_str(), &info) != 0) return;
  // All four stamps must match to skip the read; the inode catches a file renamed into place
  // within one mtime tick at the same size.
  if (read_once_ && info.st_mtim.tv_sec == modified_.tv_sec && info.st_mtim.tv_nsec == modified_.tv_nsec &&
      static_cast<long long>(info.st_size) == size_ && info.st_ino == inode_) {
    return;
  }
  const auto text = read_whole(path_);
  if (!text) return;
  auto apps = parse_scene_applications(*text);
  if (!apps) return;  // half written or wrong: keep the last good scene and try again on the next query
  inner_->set_running(std::move(apps->running));
  inner_->set_frontmost(apps->front);
  // Stamps are kept only after a good parse, so a bad file is retried on every query; they come
  // from the stat taken before the read, so a change landing during the read triggers another
  // read.
  read_once_ = true;
  modified_ = info.st_mtim;
  size_ = static_cast<long long>(info.st_size);
  inode_ = info.st_ino;
}

std::vector<RunningApplication> SceneWorkspace::running_applications() {
  refresh();
  return inner_->running_applications();
}

std::optional<RunningApplication> SceneWorkspace::frontmost_application() {
  refresh();
  return inner_->frontmost_application();
}

std::optional<RunningApplication> SceneWorkspace::application_with_pid(std::int32_t pid) {
  refresh();
  return inner_->application_with_pid(pid);
}

}  // namespace zx
