#pragma once

// User-facing texts of the library commands. "{}" marks a placeholder, filled in order.

#include <string_view>

namespace zx::library_msg {

inline constexpr std::string_view kBackupDirFailed = "无法创建备份目录：{}";
inline constexpr std::string_view kBackupCopyFailed = "备份原配置失败：{}";
// The damaged file was copied, but the library shown could not be written over it: the copy's path, the
// write's error.
inline constexpr std::string_view kRecoveryWriteFailed = "已将损坏的原配置备份至 {}，但写入当前配置失败：{}";
// A reload that took the library but not the chat-focus settings: the chat-focus file's error.
inline constexpr std::string_view kReloadChatFocusFailed = "主配置已重载，但读取 chat-focus.json 失败：{}";
// The command layer's refusal of an argument: argument, command, reader's message.
inline constexpr std::string_view kInvalidArgument = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kExpectedText = "expected a string or null";
inline constexpr std::string_view kMissing = "missing field";

}  // namespace zx::library_msg
