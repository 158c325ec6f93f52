#pragma once

// The applications, files and folders a phone may open: adding one with its id made from its name.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "config/phone_config.hpp"

namespace zx {

inline constexpr std::string_view kAppPathInvalid = "程序或文件路径无效";
inline constexpr std::string_view kTooManyApps = "最多添加 {} 个可打开项";

// The name in lower case with every run of other characters than ASCII letters and digits as one "_",
// without "_" at the ends; "app" when nothing is left; "<id>_2", "<id>_3", … when `apps` has it already.
std::string launchable_app_id(std::string_view name, const std::vector<LaunchableApp>& apps);

// Adds the entry for `path` (trimmed) named `name` (trimmed; empty: the path's last component without its
// extension, or "未命名") and answers it; a listed path answers its entry unchanged. Fails with the two
// messages above on an empty path or one with NUL, or when the list is full.
std::expected<LaunchableApp, std::string> add_launchable_app(std::vector<LaunchableApp>& apps,
                                                             std::string_view name, std::string_view path);

}  // namespace zx
