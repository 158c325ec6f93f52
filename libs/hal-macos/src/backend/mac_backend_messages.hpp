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

// AppleScript, applications, files, windows and Shortcuts. {}: a path, an error text or a name.
inline constexpr std::string_view kOsascriptStartFailed = "无法执行系统自动化指令：{}";
inline constexpr std::string_view kOsascriptOptionArgument = "系统自动化指令的参数不能以“-”开头：{}";
inline constexpr std::string_view kAutomationAccessibility = "系统操作未成功，请确认已开启辅助功能权限";
inline constexpr std::string_view kAutomationSystemEvents =
    "系统操作未成功，请在「隐私与安全性 → 自动化」里允许本软件控制 System Events";
inline constexpr std::string_view kAppNotFound = "找不到应用：{}";
inline constexpr std::string_view kAppOpenFailed = "无法打开应用：{}";
inline constexpr std::string_view kFileNotFound = "找不到文件：{}";
inline constexpr std::string_view kFileOpenFailed = "无法打开文件：{}";
inline constexpr std::string_view kOwnWindowFront = "当前前台是本软件；请切到要操作的应用后再按遥控器";
inline constexpr std::string_view kInvalidShortcutName = "invalid shortcut name";
inline constexpr std::string_view kShortcutRunnerFailed = "shortcuts runner failed: {}";
inline constexpr std::string_view kShortcutFailedWithError = "快捷指令「{}」运行失败：{}";
inline constexpr std::string_view kShortcutFailedWithCode = "快捷指令「{}」运行失败（退出码 {}）";
// A shortcut process ended by a signal; {}: the name, then how it ended ("signal: 9 (SIGKILL)").
inline constexpr std::string_view kShortcutFailedBySignal = "快捷指令「{}」运行失败（{}）";

// Permissions and settings panes.
inline constexpr std::string_view kRevealFailed = "无法在访达中显示应用：{}";
inline constexpr std::string_view kResetToolFailed = "无法调用系统权限重置工具：{}";
inline constexpr std::string_view kResetFailed =
    "未能自动清除旧版权限记录（{}），请在系统设置里选中 Zentravox "
    "点「−」移除后，再点「+」从应用程序重新添加。";
inline constexpr std::string_view kResetExitCode = "退出码 {}";

// Login item.
inline constexpr std::string_view kNoHomeDirectory = "无法定位用户目录";
inline constexpr std::string_view kLoginItemPathUnwritable =
    "程序路径含有无法写入登录项的控制字符，请把 Zentravox 移到名称普通的文件夹后重试";

// Key blocking. {}: the error text, or "exit status " and how the tool ended.
inline constexpr std::string_view kHidutilFailed = "hidutil invocation failed: {}";

}  // namespace zx::mac_msg
