/*
 * Holds the shell's fixed message texts as constants. A {} marks where fill_message puts the
 * detail, as in the activation-policy line written by set_activation_policy_logged. The lines
 * meant for standard error begin with a bracketed program prefix.
 */
#pragma once

// Texts of the desktop shell, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::shell_msg {

inline constexpr std::string_view kActivationPolicyFailed = "[Zentravox] activation policy: {}";
inline constexpr std::string_view kMappingE2eMissing = "此构建未启用 mapping-e2e 特性";
// This text has no {} and is used as it stands.
inline constexpr std::string_view kInstanceLockHeld =
    "another Zentravox instance already owns this config directory";
inline constexpr std::string_view kStartFailed =
    "无法获取单实例锁或发布本地控制通道（已停止启动后台采集以避免多开冲突）：{}";
inline constexpr std::string_view kStartFailedLine = "[Zentravox] {}";
inline constexpr std::string_view kMigrateAutostartFailed = "[Zentravox] migrate autostart: {}";
inline constexpr std::string_view kTrayMenuFailed = "[Zentravox] tray menu: {}";
inline constexpr std::string_view kPhoneStartFailed = "[Zentravox] phone remote start: {}";
inline constexpr std::string_view kChannelFileWriteFailed = "无法写入本地控制通道文件：{}";
inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextPanicked = "building the application context panicked";
// The {} takes the text of the build error.
inline constexpr std::string_view kBuildFailed = "error building Zentravox: {}";

}  // namespace zx::shell_msg
