/*
 * Holds the tray's fixed texts as pairs of a Chinese and an English string, picked with
 * .in(english), plus a few toasts kept as single strings. A "{}" in a text is filled by
 * fill_message.
 */
#pragma once

// The tray's native texts, Chinese and English, and the toasts of its actions. "{}" is filled by
// fill_message.

#include <string_view>

#include "ui_language/ui_language.hpp"

namespace zx::tray_text {

using Pair = TextPair;

// Menu labels, listed in the order build_tray_menu_model places them.
inline constexpr Pair kShow{"打开 Zentravox", "Open Zentravox"};
inline constexpr Pair kRemotes{"切换遥控器", "Switch Remote"};
inline constexpr Pair kNoRemote{"未添加遥控器", "No remote added"};
inline constexpr Pair kProfiles{"配置方案", "Profiles"};
// The "{}" takes the number of authenticated phone clients.
inline constexpr Pair kPhoneConnected{"微信扫码遥控（已连接 {} 台）", "Phone QR Remote ({} connected)"};
inline constexpr Pair kPhoneWaiting{"微信扫码遥控（等待手机连接）", "Phone QR Remote (Waiting)"};
inline constexpr Pair kPhoneDisconnect{"断开所有手机", "Disconnect All Phones"};
inline constexpr Pair kSettings{"通用设置", "General Settings"};
inline constexpr Pair kPermissions{"权限设置", "Permissions"};
inline constexpr Pair kPermAccessibility{"辅助功能授权…", "Accessibility Permission…"};
inline constexpr Pair kPermInput{"输入监控授权…", "Input Monitoring Permission…"};
inline constexpr Pair kSettingsStatus{"查看权限与连接状态…", "Permissions & Connection Status…"};
inline constexpr Pair kOnboarding{"重新运行新手引导…", "Run Setup Guide Again…"};
inline constexpr Pair kUpdate{"检查更新…", "Check for Updates…"};
inline constexpr Pair kStopVoice{"停止语音", "Stop Voice"};
inline constexpr Pair kPause{"暂停遥控器", "Pause Remotes"};
inline constexpr Pair kResume{"恢复遥控器", "Resume Remotes"};
inline constexpr Pair kCycleProfile{"切换下一个配置方案", "Next Profile"};
inline constexpr Pair kQuit{"退出", "Quit"};

// Set again as the tray tooltip and the main window title on every tray refresh.
inline constexpr Pair kTooltip{"Zentravox · 遥控器后台运行中", "Zentravox · Running in background"};
inline constexpr Pair kMainWindowTitle{"Zentravox · 遥控器与语音", "Zentravox · Remotes & Voice"};

// Toasts for a switch; the "{}" takes the remote's or profile's name. These and kVoiceStopped have
// one text for both languages.
inline constexpr std::string_view kRemoteSwitched = "已切换到遥控器「{}」";
inline constexpr std::string_view kProfileSwitched = "已切换到配置方案「{}」";
// Chosen from the pause flag's value before the toggle: kPaused when the remotes were running,
// kResumed when they were paused.
inline constexpr Pair kPaused{"遥控器已暂停响应并释放按键（可从托盘菜单恢复）",
                              "Remotes paused and keys released (resume from tray menu)"};
inline constexpr Pair kResumed{"遥控器已恢复响应", "Remotes resumed"};
inline constexpr std::string_view kVoiceStopped = "已停止当前语音会话并释放快捷键";

}  // namespace zx::tray_text
