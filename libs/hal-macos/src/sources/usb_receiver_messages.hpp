/*
 * Fixed Chinese texts shown to the user, one per situation the receiver client reports: waiting
 * for the receiver, the background reader not running, reading stopped, replug needed, receiver
 * busy, descriptor read failure, unsupported interface layout and communication error.
 */
#pragma once

// The USB receiver helper client's texts for the user, byte for byte.

#include <string_view>

namespace zx::usb_receiver_msg {

inline constexpr std::string_view kWaitingForReceiver = "等待 USB 接收器插入。";
inline constexpr std::string_view kHelperMissing =
    "后台读取组件未运行，请稍候；若持续出现请重新安装 Zentravox 安装包。";
inline constexpr std::string_view kReadStopped =
    "USB 接收器读取已停止，请点击「重新检测」；若仍失败，请拔下接收器重新插入。";
inline constexpr std::string_view kNeedsReplug =
    "USB 接收器连接需要重新唤醒，请拔下 USB 接收器重新插入一次。";
inline constexpr std::string_view kBusy = "USB 接收器正被系统或其他程序占用，请稍候或重新插拔一次。";
inline constexpr std::string_view kDescriptorFailed =
    "读取 USB 接收器 HID 描述符失败（设备仍在连接中），请尝试更换直连 USB 口或导出诊断日志反馈。";
inline constexpr std::string_view kUnsupportedLayout =
    "该批次 USB 接收器的接口结构暂未适配，请导出诊断日志反馈以补充适配。";
inline constexpr std::string_view kCommunicationError =
    "USB 接收器通信异常，请点击「重新检测」；若仍失败请更换 USB 口或导出诊断日志。";

}  // namespace zx::usb_receiver_msg
