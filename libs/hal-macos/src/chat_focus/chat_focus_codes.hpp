#pragma once

// The chat-focus worker's status codes with their messages (the voice page shows them), and the reasons
// the composer search writes to the chat-focus log. Kept together so they can be compared byte for byte.

#include <array>
#include <cstddef>
#include <string_view>

namespace zx {

enum class ChatFocusCode : std::size_t {
  Loading = 0,
  Restored,
  Already,
  Editing,
  Blocked,
  Changed,
  ManualNeeded,
  Rebind,
  Unconfirmed,
  Unavailable,
};

struct ChatFocusCodeText {
  std::string_view code;
  std::string_view message;
};

inline constexpr std::array<ChatFocusCodeText, 10> kChatFocusCodes = {{
    {"loading", "等待应用窗口就绪"},
    {"restored", "已聚焦聊天输入框"},
    {"already", "聊天输入框已有焦点"},
    {"editing", "正在其他位置编辑，保持现状"},
    {"blocked", "当前有菜单或对话框，本次未聚焦"},
    {"changed", "切回后你先有了点击/按键/滚动，本次让位未聚焦"},
    {"manual_needed", "无法明确识别，请点「学习输入框」指定"},
    {"rebind", "找不到已学习的输入框，请重新学习"},
    {"unconfirmed", "已请求聚焦，暂未收到确认"},
    {"unavailable", "暂时无法读取应用，请检查辅助功能权限"},
}};

inline const ChatFocusCodeText& chat_focus_code_text(ChatFocusCode code) {
  return kChatFocusCodes[static_cast<std::size_t>(code)];
}

namespace chat_focus_reason {
inline constexpr std::string_view kInvalidSignature = "invalid learned composer signature";
inline constexpr std::string_view kSharedStructure = "{} edit fields share the learned structure";
inline constexpr std::string_view kNoStructureMatch = "no edit field with the learned structure";
inline constexpr std::string_view kNoUniqueComposer = "no unique composer by id/placeholder";
inline constexpr std::string_view kPasswordField = "password field";
inline constexpr std::string_view kDisabled = "disabled";
inline constexpr std::string_view kOutsideWindow = "not inside the front window";
inline constexpr std::string_view kNotSettable = "focus not settable";
}  // namespace chat_focus_reason

namespace chat_focus_msg {
inline constexpr std::string_view kHistoryNeedsAccessibility =
    "请先在系统设置 → 辅助功能中授权 Zentravox，再学习聊天记录区域。";
inline constexpr std::string_view kHistoryLabel = "聊天记录区域";
inline constexpr std::string_view kNoPointer = "无法读取当前鼠标坐标";
inline constexpr std::string_view kScrollEventFailed = "无法发送滚动事件";
}  // namespace chat_focus_msg

}  // namespace zx
