#pragma once

// User-facing texts of the accessibility helpers, the running-application and menu operations and the
// control picking, learning and pressing operations, kept together so they can be compared byte for byte.
// Each {} is filled in order (util/message_template.hpp).

#include <string_view>

namespace zx::ax_msg {

// Finding a learned control again; {}: the control's label.
inline constexpr std::string_view kSeveralExact =
    "当前窗口存在多个完全相同的控件「{}」，为避免误点已中止，请重新拾取";
inline constexpr std::string_view kOlderIncomplete =
    "当前窗口控件数量较多且未完整遍历，无法确认旧版控件「{}」是否唯一，请重新拾取以记录精确位置";
inline constexpr std::string_view kSeveralOlder =
    "当前窗口存在多个同名控件「{}」，为避免误点已中止，请重新拾取以记录精确位置";
inline constexpr std::string_view kLabelAmbiguous =
    "当前窗口存在多个同名控件或未完整遍历「{}」，为避免误点已中止，请重新拾取";
inline constexpr std::string_view kControlNotFound = "当前窗口中未找到控件「{}」";

// Menus.
inline constexpr std::string_view kMenusNotTrusted =
    "请先在系统设置 → 辅助功能中授权 Zentravox，才能读取应用菜单栏。";
inline constexpr std::string_view kMenuAppNotRunning = "目标应用当前未运行，请先打开该应用再点刷新。";
inline constexpr std::string_view kNoTargetWindow = "当前没有可用的目标应用窗口。";
inline constexpr std::string_view kMenuAppUnreachable = "无法访问目标应用菜单栏。";
inline constexpr std::string_view kNoMenuBar =
    "无法读取该应用的顶部菜单栏（请确认已授权辅助功能权限且应用已打开）。";
inline constexpr std::string_view kNotTrusted = "请在系统设置 → 辅助功能中授权 Zentravox";
inline constexpr std::string_view kMenuPathTooShort = "应用菜单路径至少需要两级";
inline constexpr std::string_view kNoFrontApp = "当前没有可用的前台应用窗口";
inline constexpr std::string_view kMenuOtherAppFront = "请先切回目标应用窗口后再执行该菜单命令";
inline constexpr std::string_view kFrontAppUnreachable = "无法访问前台应用";
inline constexpr std::string_view kFrontNoMenuBar = "当前应用没有可读取的顶部菜单栏";
// {}: the first title as given.
inline constexpr std::string_view kMenuNotFound = "当前应用未找到菜单「{}」";
// {}: the title looked for, as given.
inline constexpr std::string_view kSubmenuNotFound = "菜单中未找到子菜单项「{}」";
// {}: the titles as given, joined by " → ".
inline constexpr std::string_view kMenuCommandNotFound = "未找到菜单命令「{}」";
inline constexpr std::string_view kMenuCommandDisabled = "菜单命令「{}」当前为不可用状态";
inline constexpr std::string_view kMenuCommandFailed = "无法执行菜单命令「{}」";

// Picking, learning and pressing controls.
inline constexpr std::string_view kPickNotTrusted =
    "请先在系统设置 → 辅助功能中授权 Zentravox，再拾取界面控件。";
inline constexpr std::string_view kLearnNotTrusted =
    "请先在系统设置 → 辅助功能中授权 Zentravox，再学习输入框。";
inline constexpr std::string_view kMouseUnreadable = "无法读取当前鼠标坐标";
inline constexpr std::string_view kSystemWideFailed = "无法初始化 macOS 辅助功能接口";
inline constexpr std::string_view kPickPassword = "出于安全保护，不支持拾取密码输入框";
inline constexpr std::string_view kLearnPassword = "出于安全保护，不支持学习密码输入框";
inline constexpr std::string_view kNothingPickable =
    "当前鼠标位置没有可拾取的界面控件，请把鼠标移到目标按钮上再试";
inline constexpr std::string_view kControlOtherAppFront = "请先切回目标应用窗口后再触发该控件动作";
inline constexpr std::string_view kTargetAppUnreachable = "无法访问目标应用";
inline constexpr std::string_view kNoActiveWindow = "目标应用当前没有活动窗口";
// {}: the locator's label.
inline constexpr std::string_view kFocusFailed = "无法聚焦控件「{}」";
inline constexpr std::string_view kPressFailed = "无法点击控件「{}」（可能已禁用）";

// Labels of picked and learned controls.
inline constexpr std::string_view kPressLabel = "界面按钮";
inline constexpr std::string_view kFocusLabel = "输入框 / 区域";
inline constexpr std::string_view kInputBoxLabel = "聊天输入框";

}  // namespace zx::ax_msg
