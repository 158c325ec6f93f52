#pragma once

// User-facing texts of the audio bridge, kept together so they can be compared byte for byte. Each {} is
// filled in order (util/message_template.hpp).

#include <string_view>

namespace zx::audio_msg {

// Starting the feed. {}: the trimmed output-device name.
inline constexpr std::string_view kDriverNotLoaded =
    "虚拟麦克风驱动未加载，请重新安装 Zentravox 安装包或重启电脑。";
inline constexpr std::string_view kOutputDeviceNotFound =
    "未找到指定的音频输出设备「{}」，请检查音频路由设置。";
inline constexpr std::string_view kDefaultInputUnreadable =
    "无法读取当前系统默认输入设备，已拒绝改写默认麦克风以保护原设置。";
inline constexpr std::string_view kSwitchFailed = "无法切换系统默认输入设备到虚拟麦克风。";

// Failures after the switch. {}: the decimal status of the failed call, then the warning (possibly empty).
inline constexpr std::string_view kQueueCreateFailed = "无法启动虚拟麦克风音频流 (OSStatus={}){}";
inline constexpr std::string_view kDeviceUidFailed = "无法构建虚拟麦克风设备标识{}";
inline constexpr std::string_view kBindFailed = "无法绑定虚拟麦克风输出流 (OSStatus={}){}";
inline constexpr std::string_view kStartFailed = "虚拟麦克风启动失败 (OSStatus={}){}";

// Warnings appended when the clean-up after a failed start could not put the default input back.
inline constexpr std::string_view kWarnRestoreUnconfirmed =
    "（警告：无法确认是否已恢复原系统默认麦克风，将在下次操作时重试）";
inline constexpr std::string_view kWarnRestoreFailed =
    "（警告：恢复原系统默认麦克风失败，请在系统声音设置中手动还原）";

// Putting the default input back after a take.
inline constexpr std::string_view kRestoreUnreadable =
    "录制结束后无法读取当前系统默认麦克风状态，无法确认是否已还原，请在系统「声音 → 输入」中检查。";
inline constexpr std::string_view kRestoreFailed =
    "录制结束后未能自动还原系统默认麦克风，请在系统「声音 → 输入」中手动切回原麦克风。";

// Readiness. {}: the trimmed output-device name.
inline constexpr std::string_view kVirtualMicNotReady =
    "虚拟麦克风尚未就绪，请在「语音」页检查虚拟麦克风或改选「用电脑麦克风」。";
inline constexpr std::string_view kOutputDeviceNotReady =
    "未找到指定的音频输出设备「{}」，请检查音频路由设置或改选「用电脑麦克风」。";

}  // namespace zx::audio_msg
