#pragma once

// User-facing texts of key output, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::key_msg {

// {} is the key name exactly as passed.
inline constexpr std::string_view kUnsupportedKey = "macOS 不支持此按键：{}";
inline constexpr std::string_view kComboFailed = "无法发送组合键，请确认已授予辅助功能权限";
inline constexpr std::string_view kKeyEventFailed = "无法创建键盘事件，请确认已授予辅助功能权限";

}  // namespace zx::key_msg
