/*
 * Holds every user-facing message and every log template of the host as string_view constants,
 * grouped by the stage that produces them. User texts are mostly Chinese; log lines and a few I/O
 * and firmware texts are English. Callers pass values in the order of the placeholders, as
 * notification_trace.cpp does for kLogNotification and kLogNotificationSummary. Where a template
 * writes "0x{}", the prefix is already part of the text, so the value passed is bare hex digits
 * such as hex4 and hex2 return.
 */
#pragma once

// Every text the direct Bluetooth LE host shows or logs, kept together so that they can be compared
// byte for byte. "{}" placeholders are filled by fill_message.

#include <string_view>

namespace zx::ble_msg {

// Transport.
inline constexpr std::string_view kCommandSendCancelled = "HCI 命令发送已取消或超时";
// Each HCI command text in this group has an L2CAP twin with the same wording, so the message
// names the path that was sending.
inline constexpr std::string_view kAclSendCancelled = "L2CAP 发送已取消或超时";
// Has no placeholder and is shown as it stands.
inline constexpr std::string_view kDongleStalled =
    "蓝牙棒没有响应，已暂停对它发送，稍后自动重试；也可以拔下蓝牙棒重新插入";
// kCommandSendFailed and kAclSendFailed each take one value after the full-width colon.
inline constexpr std::string_view kCommandSendFailed = "HCI 命令发送失败：{}";
inline constexpr std::string_view kAclSendFailed = "L2CAP 发送失败：{}";
inline constexpr std::string_view kCommandSendTimedOut = "HCI 命令发送超时或已停止";
inline constexpr std::string_view kAclSendTimedOut = "L2CAP 发送超时或已停止";
inline constexpr std::string_view kCommandTooShort = "HCI 命令帧长度不足";
// The value after 0x names the command and is passed as bare hex digits.
inline constexpr std::string_view kCommandTimedOut = "HCI 命令 0x{} 超时";
inline constexpr std::string_view kOperationCancelled = "蓝牙操作已取消";
inline constexpr std::string_view kDongleDisconnected = "蓝牙棒连接已断开";
inline constexpr std::string_view kDisconnectTimedOut = "HCI 断连命令发送超时";
inline constexpr std::string_view kDisconnectFailed = "HCI 断连命令发送失败：{}";
// Same shape as kCommandTimedOut, for a command sent while closing.
inline constexpr std::string_view kCloseCommandTimedOut = "HCI 关闭命令 0x{} 超时";

// Dongle choice and bring-up.
inline constexpr std::string_view kCannotListDongles = "无法枚举 USB 蓝牙棒：{}";
inline constexpr std::string_view kNoDongle = "未检测到可用的外接 USB 蓝牙棒（请确认已插入）";
inline constexpr std::string_view kOnlyBuiltinControllers =
    "仅检测到内置或无法确认外接属性的蓝牙控制器，为保护系统蓝牙已拒绝接管；请插入外接 USB 蓝牙棒";
// Three values: the "({}:{})" pair, then one more after the full-width colon.
inline constexpr std::string_view kCannotOpenDongle = "无法打开 USB 蓝牙棒 ({}:{})：{}";
// kConfigureAlreadyTried and kConfigureFailed share their opening clause and their closing
// request. The first takes two values, the second three, the last inside full-width parentheses.
inline constexpr std::string_view kConfigureAlreadyTried =
    "蓝牙棒暂时打不开：这次插入后启用 USB 蓝牙棒 ({}:{}) 没有成功，请拔下蓝牙棒重新插入后再点「扫描」";
inline constexpr std::string_view kConfigureFailed =
    "蓝牙棒暂时打不开：系统未能启用 USB 蓝牙棒 ({}:{})（{}）。请拔下蓝牙棒重新插入后再点「扫描」";
// The class triple in this text, E0/01/01, is the one sim_dongle_device gives its HCI interface.
inline constexpr std::string_view kNoHciInterface =
    "USB 设备 ({}:{}) 活动配置中未找到蓝牙 HCI 接口 (E0/01/01)";
// "#{}" takes an interface number, followed by one more value in parentheses.
inline constexpr std::string_view kClaimFailed =
    "蓝牙棒暂时打不开：系统没有放出它的蓝牙通信接口 #{}（{}）。请拔下蓝牙棒重新插入后再点「扫描」";
inline constexpr std::string_view kMissingEndpoints =
    "USB 蓝牙棒 ({}:{}) 接口 #{} 缺少必需的 HCI 事件/ACL 端点";
// One status value, passed as hex digits after the 0x written in the text.
inline constexpr std::string_view kResetFailed = "蓝牙棒 HCI Reset 失败 (status=0x{})";
inline constexpr std::string_view kResetAfterFirmwareFailed =
    "蓝牙适配器 ({}:{}) 固件下载后 Reset 失败 (status=0x{})";
// Three values: the "({}:{})" pair and one after the slash.
inline constexpr std::string_view kFirmwareMissing =
    "USB 蓝牙棒 ({}:{} / {}) 尚未初始化且缺少本地固件文件，请先安装或缓存对应驱动固件";
inline constexpr std::string_view kFirmwareMismatch = "USB 蓝牙棒 ({}:{}) 固件匹配失败：{}";

// Firmware download.
inline constexpr std::string_view kFirmwareEmpty = "蓝牙固件内容为空";
// Every fragment text begins with a "{}/{}" pair of counters.
inline constexpr std::string_view kFragmentSendFailed = "蓝牙固件分片 {}/{} 发送失败：{}";
inline constexpr std::string_view kFragmentNoStatus = "蓝牙固件分片 {}/{} 未返回状态码";
inline constexpr std::string_view kFragmentRefused = "蓝牙固件分片 {}/{} 控制器拒绝 (status=0x{})";
inline constexpr std::string_view kFragmentNoIndex = "蓝牙固件分片 {}/{} 响应缺少确认索引字节";
// Four values: the two counters, then the expected and received bytes in hex.
inline constexpr std::string_view kFragmentIndexMismatch =
    "蓝牙固件分片 {}/{} 索引不匹配 (expected=0x{}, got=0x{})";
// The kRtk texts are English, unlike the rest of the firmware group.
inline constexpr std::string_view kRtkIo = "firmware I/O error: {}";
inline constexpr std::string_view kRtkInvalidHeader = "invalid firmware header";
// Two values, both given as bare hex digits.
inline constexpr std::string_view kRtkUnsupported = "unsupported 0BDA Bluetooth chip (lmp=0x{}, pid=0x{})";
inline constexpr std::string_view kRtkMissingFile = "missing firmware file for {}";
inline constexpr std::string_view kRtkNoRomVersion = "ROM version unavailable for multi-entry epatch image";
inline constexpr std::string_view kRtkNoEntry = "no epatch entry matching ROM version {}";

// Bond store.
inline constexpr std::string_view kBondStoreCorrupt = "配对库 JSON 已损坏：{}";
// Has no placeholder.
inline constexpr std::string_view kBondTempExhausted = "无法创建独占临时配对库文件";

// Dongle list.
inline constexpr std::string_view kDongleLabel = "USB 蓝牙棒 ({}:{})";

// Connections.
inline constexpr std::string_view kConnectCancelled = "已取消连接 BLE 遥控器";
inline constexpr std::string_view kConnectTimedOut = "等待 BLE 遥控器响应连接超时";
inline constexpr std::string_view kUsbDongleGone = "USB 蓝牙棒连接已断开";
// One status value in hex.
inline constexpr std::string_view kConnectFailed = "BLE 建立连接失败 (status=0x{})";
// Pairing and link encryption.
inline constexpr std::string_view kNoPairingRandom = "无法获取加密随机数以完成 BLE 配对：{}";
inline constexpr std::string_view kPairingRejected = "BLE SMP 配对被拒绝 (reason=0x{})";
inline constexpr std::string_view kRequestCancelled = "连接请求已超时取消";
inline constexpr std::string_view kPairingTimedOut = "BLE 首次安全配对超时";
inline constexpr std::string_view kLinkLost = "BLE 连接已断开";
// Two values: the status in hex, then whatever is passed for enabled.
inline constexpr std::string_view kEncryptionFailed = "BLE 链路加密失败 (status=0x{}, enabled={})";
inline constexpr std::string_view kEncryptionRefused = "BLE 链路加密命令被拒绝 (status=0x{})";
inline constexpr std::string_view kEncryptionLinkLost = "BLE 加密阶段连接已断开";
inline constexpr std::string_view kEncryptionTimedOut = "等待 BLE 链路加密完成超时";
// ATT client.
inline constexpr std::string_view kGattTimedOut = "GATT 请求超时";
// kReadFailed, kBlobReadFailed and kWriteFailed each take a handle, then an ATT error code, both
// as bare hex.
inline constexpr std::string_view kReadFailed = "读取 GATT 句柄 0x{} 失败 (att_err=0x{})";
inline constexpr std::string_view kBlobReadFailed = "续读 GATT 句柄 0x{} 失败 (att_err=0x{})";
inline constexpr std::string_view kWriteFailed = "GATT 写入句柄 0x{} 失败 (att_err=0x{})";
inline constexpr std::string_view kCharacteristicDiscoveryFailed = "GATT 特征发现失败 (att_err=0x{})";
// GATT discovery and subscription.
inline constexpr std::string_view kNoHidService = "已连接 BLE 设备不包含 HID 遥控器服务 (0x1812)";
inline constexpr std::string_view kEmptyReportMap = "BLE 遥控器未提供有效的 HID Report Map，无法解码按键";
inline constexpr std::string_view kCacheCheckFailed = "缓存校验读取失败：{}";
inline constexpr std::string_view kNoKeySubscription = "BLE 遥控器未发现可用的 HID 按键通知通道或订阅失败";
// Log lines.
inline constexpr std::string_view kLogSmpPairingRsp = "smp rx pairing_rsp {}";
inline constexpr std::string_view kLogSmpPairingFailed = "smp rx pairing_failed reason=0x{}";
inline constexpr std::string_view kLogSmpEncInfo = "smp rx enc_info";
inline constexpr std::string_view kLogSmpMasterIdent = "smp rx master_ident";
inline constexpr std::string_view kLogSmpIdentInfo = "smp rx ident_info";
inline constexpr std::string_view kLogSmpIdentAddr = "smp rx ident_addr type=0x{}";
inline constexpr std::string_view kLogSmpSecurityReq = "smp rx security_req auth=0x{}";
inline constexpr std::string_view kLogSmpInitKeys =
    "smp tx init_keys count={} (init_dist=0x{} resp_dist=0x{})";
inline constexpr std::string_view kLogSmpPairingReq = "smp tx pairing_req {}";
// The "h=0x{}" handle fields take hex4 output, as the ntf lines do.
inline constexpr std::string_view kLogEncChange = "enc change h=0x{} status=0x{} enabled={}";
inline constexpr std::string_view kLogEncCmdStatus = "enc cmd_status h=0x{} status=0x{}";
inline constexpr std::string_view kLogEncDisconnect = "enc disconnect h=0x{} reason=0x{}";
inline constexpr std::string_view kLogGattDiscoveryStart = "gatt discovery start conn=0x{}";
inline constexpr std::string_view kLogService = "service 0x{}-0x{} {}";
inline constexpr std::string_view kLogHidReport = "hid report h=0x{} id={} type={} cccd={}";
inline constexpr std::string_view kLogReportMap = "hid report map {}B {}";
inline constexpr std::string_view kLogVendorChar = "vendor {} char decl=0x{} val=0x{} {} cccd=[{}]";
// The two adjacent literals join into one template with nine placeholders.
inline constexpr std::string_view kLogGattDone =
    "gatt done: hid reports={} subscribed={} firmware={} pnp={} protocol={} atv_voice={} fiber0d_voice={} "
    "hid_msbc_voice={} battery={}";
inline constexpr std::string_view kLogCacheMismatch = "cached gatt layout does not match; full discovery";
inline constexpr std::string_view kLogCacheUsed = "gatt from cached layout in {} ms";
inline constexpr std::string_view kLogCacheRejected = "cached gatt layout rejected ({}); full discovery";
inline constexpr std::string_view kLogFullDiscovery = "full gatt discovery in {} ms";
// kLogConnParamAnswered takes two values, kLogSignalAnswered four and kLogAttAnswered four.
inline constexpr std::string_view kLogConnParamAnswered = "peer LL conn param request {} answered (sent={})";
inline constexpr std::string_view kLogSignalAnswered =
    "peer l2cap signal {} answered {} (sent={}, update={})";
inline constexpr std::string_view kLogAttAnswered = "peer att 0x{} {} answered 0x{} (sent={})";
// Six values, the last written after the lengths.
inline constexpr std::string_view kLogAclPacket =
    "acl packet #{} in transfer of {}: pb={} hci_len={} avail={} {}";
inline constexpr std::string_view kLogOrphanContinuation =
    "acl continuation without a start, dropped {} bytes";
// Three values: the added byte count, then progress against the total.
inline constexpr std::string_view kLogContinuation = "acl continuation +{} bytes ({} of {})";
inline constexpr std::string_view kLogStartBeforeComplete =
    "acl start before the previous PDU completed ({} of {}), dropped it";
inline constexpr std::string_view kLogShortStart = "acl start shorter than an L2CAP header: {} bytes";
inline constexpr std::string_view kLogStartFragment = "acl start fragment {} of {} bytes (cid 0x{})";
inline constexpr std::string_view kLogStrayBytes = "acl transfer ends with {} stray bytes";
inline constexpr std::string_view kLogAnomaliesSoFar = "acl anomalies so far: {}";
// kLogStall takes a name and a duration in milliseconds; kLogStallRetry takes a delay in seconds.
inline constexpr std::string_view kLogStall =
    "dongle not answering: {} hung {} ms; link dropped instead of retried";
inline constexpr std::string_view kLogStallRetry =
    "dongle link closed after it stopped answering; automatic retry in {} s";
// Four values: the "{}:{}" pair, an interface number, and the last value in parentheses.
inline constexpr std::string_view kLogClaimed =
    "dongle {}:{} claimed iface #{} (configuration selected now: {})";
inline constexpr std::string_view kLogClaimFailed = "dongle {}:{} claim failed: {}";
// Five values; the two sizes are in bytes.
inline constexpr std::string_view kLogFirmware =
    "dongle firmware: lmp=0x{} rom={} source={} patch={}B config={}B";
inline constexpr std::string_view kLogBdAddr = "dongle bd_addr={}";
// NotificationTrace::trace fills this with the handle's hex4 text, the report id or "-", the value
// length, and a preview of at most 24 bytes.
inline constexpr std::string_view kLogNotification = "ntf h=0x{} rid={} len={} {}";
inline constexpr std::string_view kLogFiber0dTx = "fiber0d tx {} (after rid={} {})";
// flush_notification_summary fills this with the handle's hex4 text, the suppressed line count and
// the suppressed byte count.
inline constexpr std::string_view kLogNotificationSummary =
    "ntf h=0x{} +{} more ({} bytes) in the same second";

// Collector: scanning.
inline constexpr std::string_view kUnnamedDevice = "BLE 设备 ({})";
inline constexpr std::string_view kScanCancelled = "蓝牙扫描已取消";
// kScanParametersRefused, kScanEnableRefused and kScanDisableRefused each take one status in hex;
// kScanDisableFailed takes one value after the colon.
inline constexpr std::string_view kScanParametersRefused = "设置蓝牙扫描参数失败 (status=0x{})";
inline constexpr std::string_view kScanEnableRefused = "启动蓝牙扫描失败 (status=0x{})";
inline constexpr std::string_view kScanDongleGone = "USB 蓝牙棒已断开，扫描中止";
inline constexpr std::string_view kScanDisableFailed = "停止蓝牙扫描失败：{}";
inline constexpr std::string_view kScanDisableRefused = "停止蓝牙扫描失败 (status=0x{})";
// Collector: connections and their closing messages.
inline constexpr std::string_view kInvalidAddress = "无效的蓝牙设备地址";
inline constexpr std::string_view kBondStoreUnreadable = "读取 BLE 配对库失败，已阻止覆盖现有记录：{}";
inline constexpr std::string_view kBondStoreIo = "bond store I/O error: {}";
inline constexpr std::string_view kNoKeyTable = "无法解析 BLE 遥控器按键表";
inline constexpr std::string_view kNoKeyReports =
    "BLE 遥控器按键通知通道订阅失败（未订阅到任何有效按键报告）";
// The key-storage texts each take one value after the full-width colon; the two no-record texts
// take none.
inline constexpr std::string_view kBondSaveFailed = "保存 BLE 配对密钥失败：{}";
inline constexpr std::string_view kRepairedKeysNotStored = "BLE 已重连，但保存修复密钥失败：{}";
inline constexpr std::string_view kNewKeysNotStored = "更新 BLE 配对密钥失败：{}";
inline constexpr std::string_view kNoRecordForRepair = "未找到对应的 BLE 配对记录，无法更新修复密钥";
inline constexpr std::string_view kNoRecordForKeys = "未找到对应的 BLE 配对记录，无法更新密钥";
// The closing messages are whole sentences with no placeholders.
inline constexpr std::string_view kClosingForScan = "正在扫描周边 BLE 遥控器…";
inline constexpr std::string_view kClosingForConnect = "正在连接新的 BLE 遥控器…";
inline constexpr std::string_view kClosingManual = "已手动断开 BLE 遥控器连接。";
inline constexpr std::string_view kClosingNoTarget = "已切换到其他遥控器，蓝牙遥控器已断开。";
inline constexpr std::string_view kClosingSwitching = "正在切换到新的 BLE 遥控器…";
inline constexpr std::string_view kClosingPairCurrent =
    "已断开旧 BLE 遥控器，请配对并连接当前选中的 BLE 遥控器。";
inline constexpr std::string_view kClosingRemoteGone = "BLE 遥控器已断开，按遥控器任意键唤醒或重新连接。";
inline constexpr std::string_view kClosingDongleGone = "USB 蓝牙棒已拔出或断开，请重新插入蓝牙棒。";
inline constexpr std::string_view kClosingStopped = "BLE 后台服务已停止。";
// Collector log lines.
inline constexpr std::string_view kLogDongleReleasedIdle = "dongle released: no BLE remote in use";
// Collector log lines begin with a subject, then the outcome.
inline constexpr std::string_view kLogSavedEncryptionFailed =
    "pairing {}: saved encryption failed ({}), retrying on fresh link";
inline constexpr std::string_view kLogBondedUpFront = "pairing {}: bonded up front (key stored: {})";
inline constexpr std::string_view kLogUpFrontFailed =
    "pairing {}: up-front bonding failed, continuing unencrypted: {}";
inline constexpr std::string_view kLogRemotePairingFailed =
    "pairing {}: encryption the remote asked for failed ({}), link closed";
// Six values; the last is in parentheses.
inline constexpr std::string_view kLogConnected = "connected {} {}:{} session={} voice_ready={} ({})";
inline constexpr std::string_view kLogReconnectNoAnswer = "auto-reconnect {} try {}: no answer in {} ms";
inline constexpr std::string_view kLogReconnectEncryptionFailed =
    "auto-reconnect {} saved encryption failed: {}";
inline constexpr std::string_view kLogReconnectFailed = "auto-reconnect {} failed after {} ms: {}";
// Four values: a subject, milliseconds, the cached-layout value and the try number.
inline constexpr std::string_view kLogReconnectReady =
    "auto-reconnect {} ready in {} ms (cached layout: {}, try {})";
inline constexpr std::string_view kLogDisconnected = "disconnected {} reason=0x{}";
// Three values: status in hex, interval in ms, then latency.
inline constexpr std::string_view kLogConnUpdate = "conn update status=0x{} interval={}ms latency={}";
inline constexpr std::string_view kLogBatteryReread = "battery re-read {}: {}";

}  // namespace zx::ble_msg
