#pragma once

// Every text the direct Bluetooth LE host shows or logs, kept together so that they can be compared
// byte for byte. "{}" placeholders are filled by fill_message.

#include <string_view>

namespace zx::ble_msg {

// Transport.
inline constexpr std::string_view kCommandSendCancelled = "HCI 命令发送已取消或超时";
inline constexpr std::string_view kAclSendCancelled = "L2CAP 发送已取消或超时";
inline constexpr std::string_view kDongleStalled =
    "蓝牙棒没有响应，已暂停对它发送，稍后自动重试；也可以拔下蓝牙棒重新插入";
inline constexpr std::string_view kCommandSendFailed = "HCI 命令发送失败：{}";
inline constexpr std::string_view kAclSendFailed = "L2CAP 发送失败：{}";
inline constexpr std::string_view kCommandSendTimedOut = "HCI 命令发送超时或已停止";
inline constexpr std::string_view kAclSendTimedOut = "L2CAP 发送超时或已停止";
inline constexpr std::string_view kCommandTooShort = "HCI 命令帧长度不足";
inline constexpr std::string_view kCommandTimedOut = "HCI 命令 0x{} 超时";
inline constexpr std::string_view kOperationCancelled = "蓝牙操作已取消";
inline constexpr std::string_view kDongleDisconnected = "蓝牙棒连接已断开";
inline constexpr std::string_view kDisconnectTimedOut = "HCI 断连命令发送超时";
inline constexpr std::string_view kDisconnectFailed = "HCI 断连命令发送失败：{}";
inline constexpr std::string_view kCloseCommandTimedOut = "HCI 关闭命令 0x{} 超时";

// Dongle choice and bring-up.
inline constexpr std::string_view kCannotListDongles = "无法枚举 USB 蓝牙棒：{}";
inline constexpr std::string_view kNoDongle = "未检测到可用的外接 USB 蓝牙棒（请确认已插入）";
inline constexpr std::string_view kOnlyBuiltinControllers =
    "仅检测到内置或无法确认外接属性的蓝牙控制器，为保护系统蓝牙已拒绝接管；请插入外接 USB 蓝牙棒";
inline constexpr std::string_view kCannotOpenDongle = "无法打开 USB 蓝牙棒 ({}:{})：{}";
inline constexpr std::string_view kConfigureAlreadyTried =
    "蓝牙棒暂时打不开：这次插入后启用 USB 蓝牙棒 ({}:{}) 没有成功，请拔下蓝牙棒重新插入后再点「扫描」";
inline constexpr std::string_view kConfigureFailed =
    "蓝牙棒暂时打不开：系统未能启用 USB 蓝牙棒 ({}:{})（{}）。请拔下蓝牙棒重新插入后再点「扫描」";
inline constexpr std::string_view kNoHciInterface =
    "USB 设备 ({}:{}) 活动配置中未找到蓝牙 HCI 接口 (E0/01/01)";
inline constexpr std::string_view kClaimFailed =
    "蓝牙棒暂时打不开：系统没有放出它的蓝牙通信接口 #{}（{}）。请拔下蓝牙棒重新插入后再点「扫描」";
inline constexpr std::string_view kMissingEndpoints =
    "USB 蓝牙棒 ({}:{}) 接口 #{} 缺少必需的 HCI 事件/ACL 端点";
inline constexpr std::string_view kResetFailed = "蓝牙棒 HCI Reset 失败 (status=0x{})";
inline constexpr std::string_view kResetAfterFirmwareFailed =
    "蓝牙适配器 ({}:{}) 固件下载后 Reset 失败 (status=0x{})";
inline constexpr std::string_view kFirmwareMissing =
    "USB 蓝牙棒 ({}:{} / {}) 尚未初始化且缺少本地固件文件，请先安装或缓存对应驱动固件";
inline constexpr std::string_view kFirmwareMismatch = "USB 蓝牙棒 ({}:{}) 固件匹配失败：{}";

// Firmware download.
inline constexpr std::string_view kFirmwareEmpty = "蓝牙固件内容为空";
inline constexpr std::string_view kFragmentSendFailed = "蓝牙固件分片 {}/{} 发送失败：{}";
inline constexpr std::string_view kFragmentNoStatus = "蓝牙固件分片 {}/{} 未返回状态码";
inline constexpr std::string_view kFragmentRefused = "蓝牙固件分片 {}/{} 控制器拒绝 (status=0x{})";
inline constexpr std::string_view kFragmentNoIndex = "蓝牙固件分片 {}/{} 响应缺少确认索引字节";
inline constexpr std::string_view kFragmentIndexMismatch =
    "蓝牙固件分片 {}/{} 索引不匹配 (expected=0x{}, got=0x{})";
inline constexpr std::string_view kRtkIo = "firmware I/O error: {}";
inline constexpr std::string_view kRtkInvalidHeader = "invalid firmware header";
inline constexpr std::string_view kRtkUnsupported = "unsupported 0BDA Bluetooth chip (lmp=0x{}, pid=0x{})";
inline constexpr std::string_view kRtkMissingFile = "missing firmware file for {}";
inline constexpr std::string_view kRtkNoRomVersion = "ROM version unavailable for multi-entry epatch image";
inline constexpr std::string_view kRtkNoEntry = "no epatch entry matching ROM version {}";

// Bond store.
inline constexpr std::string_view kBondStoreCorrupt = "配对库 JSON 已损坏：{}";
inline constexpr std::string_view kBondTempExhausted = "无法创建独占临时配对库文件";

// Dongle list.
inline constexpr std::string_view kDongleLabel = "USB 蓝牙棒 ({}:{})";

// Log lines.
inline constexpr std::string_view kLogConnParamAnswered = "peer LL conn param request {} answered (sent={})";
inline constexpr std::string_view kLogSignalAnswered =
    "peer l2cap signal {} answered {} (sent={}, update={})";
inline constexpr std::string_view kLogAttAnswered = "peer att 0x{} {} answered 0x{} (sent={})";
inline constexpr std::string_view kLogAclPacket =
    "acl packet #{} in transfer of {}: pb={} hci_len={} avail={} {}";
inline constexpr std::string_view kLogOrphanContinuation =
    "acl continuation without a start, dropped {} bytes";
inline constexpr std::string_view kLogContinuation = "acl continuation +{} bytes ({} of {})";
inline constexpr std::string_view kLogStartBeforeComplete =
    "acl start before the previous PDU completed ({} of {}), dropped it";
inline constexpr std::string_view kLogShortStart = "acl start shorter than an L2CAP header: {} bytes";
inline constexpr std::string_view kLogStartFragment = "acl start fragment {} of {} bytes (cid 0x{})";
inline constexpr std::string_view kLogStrayBytes = "acl transfer ends with {} stray bytes";
inline constexpr std::string_view kLogAnomaliesSoFar = "acl anomalies so far: {}";
inline constexpr std::string_view kLogStall =
    "dongle not answering: {} hung {} ms; link dropped instead of retried";
inline constexpr std::string_view kLogStallRetry =
    "dongle link closed after it stopped answering; automatic retry in {} s";
inline constexpr std::string_view kLogClaimed =
    "dongle {}:{} claimed iface #{} (configuration selected now: {})";
inline constexpr std::string_view kLogClaimFailed = "dongle {}:{} claim failed: {}";
inline constexpr std::string_view kLogFirmware =
    "dongle firmware: lmp=0x{} rom={} source={} patch={}B config={}B";
inline constexpr std::string_view kLogBdAddr = "dongle bd_addr={}";
inline constexpr std::string_view kLogNotification = "ntf h=0x{} rid={} len={} {}";
inline constexpr std::string_view kLogNotificationSummary =
    "ntf h=0x{} +{} more ({} bytes) in the same second";

}  // namespace zx::ble_msg
