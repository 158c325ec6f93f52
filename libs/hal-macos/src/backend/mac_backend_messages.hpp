#pragma once

// User-facing texts of the macOS backend, kept together so they can be compared byte for byte. Each {} is
// filled in order (util/message_template.hpp).

#include <string_view>

namespace zx::mac_msg {

// System actions and media keys.
inline constexpr std::string_view kUnsupportedAction = "当前系统不支持操作：{}";
inline constexpr std::string_view kHotkeyFailed = "无法发送系统快捷键，请确认已授予辅助功能权限";
inline constexpr std::string_view kUnknownMedia = "未知媒体操作：{}";
inline constexpr std::string_view kAccessibilityNeeded = "请在系统设置中允许 Zentravox 的辅助功能权限";
inline constexpr std::string_view kMediaInitFailed = "无法初始化 macOS 媒体键事件";
inline constexpr std::string_view kScrollFailed = "无法发送滚轮事件";

// Mouse output.
inline constexpr std::string_view kMouseFailed = "无法发送鼠标事件";
inline constexpr std::string_view kDoubleClickFailed = "无法发送鼠标双击事件";
inline constexpr std::string_view kMouseMoveFailed = "无法发送鼠标移动事件";

// Text typing. {}: the operating system's error text.
inline constexpr std::string_view kClipboardWriteError = "无法写入剪贴板：{}";
inline constexpr std::string_view kClipboardFailed = "无法写入剪贴板";
inline constexpr std::string_view kTypingFailed = "无法输入文字，请检查辅助功能权限";

// Operations whose macOS side is not built yet answer this instead of pretending to succeed.
inline constexpr std::string_view kNotAvailableYet = "macOS 版本暂未提供此操作";

}  // namespace zx::mac_msg
