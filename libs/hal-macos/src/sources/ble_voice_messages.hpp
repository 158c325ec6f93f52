#pragma once

// The Bluetooth LE voice client's texts for the user, byte for byte.

#include <string_view>

namespace zx::ble_voice_msg {

inline constexpr std::string_view kBluetoothOffHint = "电脑蓝牙已关闭，遥控器麦克风暂不可用。";
inline constexpr std::string_view kBluetoothOffToast = "电脑蓝牙已关闭：遥控器麦克风需要打开蓝牙。";
inline constexpr std::string_view kPermissionHint = "没有蓝牙权限，遥控器麦克风不可用。";
inline constexpr std::string_view kPermissionToast =
    "遥控器麦克风需要蓝牙权限：请在「系统设置 → 隐私与安全性 → 蓝牙」里允许 Zentravox。";
inline constexpr std::string_view kUnsupportedHint = "这台电脑不支持蓝牙低功耗。";

}  // namespace zx::ble_voice_msg
