#pragma once

// User-facing texts of the library commands. "{}" marks a placeholder, filled in order.

#include <string_view>

namespace zx::library_msg {

inline constexpr std::string_view kBackupDirFailed = "无法创建备份目录：{}";
inline constexpr std::string_view kBackupCopyFailed = "备份原配置失败：{}";
// The command layer's refusal of an argument: argument, command, reader's message.
inline constexpr std::string_view kInvalidArgument = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kExpectedText = "expected a string or null";
inline constexpr std::string_view kMissing = "missing field";

}  // namespace zx::library_msg
