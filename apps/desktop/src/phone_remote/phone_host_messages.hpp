#pragma once

// User-facing texts of the Mac's phone hosts, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::phone_host_msg {

// {} is what could not be made: one of the event kinds below.
inline constexpr std::string_view kEventFailed = "无法创建{}事件，请确认已在「辅助功能」里允许 Zentravox";
inline constexpr std::string_view kMotion = "鼠标移动";
inline constexpr std::string_view kButton = "鼠标点击";
inline constexpr std::string_view kWheel = "滚轮";
inline constexpr std::string_view kKey = "键盘";
inline constexpr std::string_view kSystemShortcut = "系统快捷键";

inline constexpr std::string_view kAccessibilityFirst = "请先在「辅助功能」里允许 Zentravox";
inline constexpr std::string_view kMediaInitFailed = "无法初始化媒体键事件";
inline constexpr std::string_view kUnknownWindowOp = "未知的窗口操作";

inline constexpr std::string_view kClipboardReadFailed = "读取剪贴板失败：{}";
inline constexpr std::string_view kClipboardWriteFailedWith = "写入剪贴板失败：{}";
inline constexpr std::string_view kClipboardWriteFailed = "写入剪贴板失败";
inline constexpr std::string_view kOpenStartFailed = "无法打开：{}";
inline constexpr std::string_view kOpenFailed = "无法打开 {}";

inline constexpr std::string_view kActionUnsupported = "手机端还不支持这种动作：{}";
inline constexpr std::string_view kAppSwitcherUnsupported = "手机端不支持「显示所有应用并选择」";
inline constexpr std::string_view kShortcutNameInvalid = "快捷指令名称无效";
inline constexpr std::string_view kUnknownMouseButton = "不认识的鼠标按键";

inline constexpr std::string_view kNoVirtualMic = "未安装虚拟麦克风";
inline constexpr std::string_view kRemoteDictating = "实体遥控器正在语音输入中";

}  // namespace zx::phone_host_msg
