#pragma once

// The system tools the backend runs and the other fixed system paths it reads (the capture service's files,
// the application folders), by their full paths under a root folder: "/" in the program (no setting or
// environment variable can move it), a temporary tree of recording stand-ins in tests.

#include <filesystem>
#include <string>
#include <string_view>

namespace zx {

inline constexpr std::string_view kOpenTool = "/usr/bin/open";
inline constexpr std::string_view kPbcopyTool = "/usr/bin/pbcopy";
inline constexpr std::string_view kDefaultsTool = "/usr/bin/defaults";

class ToolRoot {
 public:
  ToolRoot() = default;  // "/"
  explicit ToolRoot(std::filesystem::path root) : root_(std::move(root)) {}

  // The full path under the root of `tool`, an absolute path such as kOpenTool.
  std::string path(std::string_view tool) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_ = "/";
};

}  // namespace zx
