#pragma once

// The application kit's workspace and this process's own facts: the running applications, the frontmost
// one, lookup by process id, and this process's id, executable path and home folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zx {

// How an application takes part in the user interface.
enum class ActivationPolicy : std::uint8_t { Regular = 0, Accessory = 1, Prohibited = 2 };

struct RunningApplication {
  std::optional<std::string> bundle_id;  // as the system reports it (bytes; not necessarily trimmed)
  std::optional<std::string> name;       // localized name
  std::int32_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::Regular;
  bool operator==(const RunningApplication&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual std::vector<RunningApplication> running_applications() = 0;
  virtual std::optional<RunningApplication> frontmost_application() = 0;
  virtual std::optional<RunningApplication> application_with_pid(std::int32_t pid) = 0;
  virtual std::int32_t own_pid() = 0;
  // The running executable's path as the system reports it (bytes); nothing when it cannot be read.
  virtual std::optional<std::string> executable_path() = 0;
  // The HOME environment variable; nothing when it is not set.
  virtual std::optional<std::string> home_directory() = 0;
  // The workspace's icon for a file or application, drawn at edge x edge pixels and encoded as PNG;
  // nothing when no icon can be made.
  virtual std::optional<std::string> icon_png(const std::string& path, std::uint32_t edge_px) = 0;
};

}  // namespace zx
