#pragma once

// The texts the HID device listing, the HID manager reader and the Bluetooth system-log reader show.

#include <string_view>

namespace zx {

inline constexpr std::string_view kTransportUsb = "USB";
inline constexpr std::string_view kTransportBluetooth = "蓝牙";
inline constexpr std::string_view kReceiverName = "专用 USB 接收器 (0416:0602)";
// {} is the vendor and product as "XXXX:XXXX" in upper-case hexadecimal.
inline constexpr std::string_view kGenericUsbName = "USB 遥控器 ({})";
inline constexpr std::string_view kGenericBluetoothName = "蓝牙遥控器 ({})";
inline constexpr std::string_view kGenericDumpName = "HID 设备";
inline constexpr std::string_view kWaitingForHidRemote = "等待已配置的 USB 或蓝牙遥控器连接。";
inline constexpr std::string_view kKeysKeptByMacOs =
    "这只遥控器的按键被 macOS 拦下了：到「通用设置 → 补键组件」一键安装即可使用，或改用蓝牙棒直连。";

}  // namespace zx
