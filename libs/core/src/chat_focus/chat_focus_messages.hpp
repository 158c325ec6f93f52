#pragma once

// User-facing texts of the chat-focus settings, kept together so they can be compared byte for byte.
// "{}" is filled with fill_message (util/message_template.hpp).

#include <string_view>

namespace zx::chat_focus_msg {

// Application keys.
inline constexpr std::string_view kAppKeyInvalid = "应用标识无效：{}";
inline constexpr std::string_view kAppIsSelf = "不能把当前遥控器软件自身加入聚焦白名单：{}";
inline constexpr std::string_view kAppIsBrowser =
    "暂不支持把整个浏览器加入聊天聚焦白名单，请选择桌面聊天应用：{}";
inline constexpr std::string_view kAppKeyFormat = "应用标识格式无效：{}";

// Checks of a whole configuration.
inline constexpr std::string_view kTooManyApps = "聊天聚焦应用数量超过 24 个上限";
inline constexpr std::string_view kNameLength = "应用 {} 的名称长度无效";
inline constexpr std::string_view kModeInvalid = "应用 {} 的聚焦模式无效：{}";
inline constexpr std::string_view kSpecInvalid = "应用 {} 的已学习控件无效";

// Reading a JSON value.
inline constexpr std::string_view kNotObject = "chat-focus 配置必须是 JSON 对象";
inline constexpr std::string_view kEnabledMissing = "chat-focus 配置缺少布尔字段 enabled";
inline constexpr std::string_view kAppsMissing = "chat-focus 配置缺少对象字段 apps";
inline constexpr std::string_view kVoiceAutoFocusNotBool =
    "chat-focus 配置字段 voice_auto_focus 必须是布尔值";
inline constexpr std::string_view kEntryNotObject = "应用 {} 的聚焦配置必须是对象";
inline constexpr std::string_view kEntryNameMissing = "应用 {} 缺少有效的 name 字段";
inline constexpr std::string_view kEntryModeMissing = "应用 {} 缺少有效的 mode 字段";
inline constexpr std::string_view kEntryEnabledMissing = "应用 {} 缺少布尔字段 enabled";
inline constexpr std::string_view kConversionFailed = "chat-focus 配置格式无效：{}";
inline constexpr std::string_view kJsonParseFailed = "chat-focus JSON 解析失败：{}";

// Loading the file (the file is never overwritten by a failed load).
inline constexpr std::string_view kFileReadFailed = "无法读取 chat-focus.json（已保护原文件未被覆盖）：{}";
inline constexpr std::string_view kFileParseFailed = "读取 chat-focus.json 失败（已保护原文件未被覆盖）：{}";

}  // namespace zx::chat_focus_msg
