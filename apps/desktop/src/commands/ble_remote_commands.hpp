#pragma once

// The dongle remote commands: scan for Bluetooth LE remotes, connect one and let it go, through the
// collector's command channel. The two waits run as blocking jobs on the program's clock, and the commands
// await them without holding a task worker: four pending scans leave the page's other commands free.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "collector/dongle_command.hpp"
#include "commands/command_pools.hpp"
#include "commands/dispatcher.hpp"
#include "shell/live_runtime.hpp"

namespace zx {

namespace ble_cmd_msg {
inline constexpr std::string_view kNotReady = "蓝牙棒后台服务未就绪";
inline constexpr std::string_view kNotRunning = "蓝牙棒后台服务未运行";
inline constexpr std::string_view kScanTimedOut = "蓝牙棒扫描超时，请确认已插入可用的 USB 蓝牙棒";
inline constexpr std::string_view kConnectTimedOut = "连接 BLE 遥控器超时，请按一下遥控器唤醒后重试";
inline constexpr std::string_view kScanJobFailed = "蓝牙扫描任务异常中断：{}";
inline constexpr std::string_view kConnectJobFailed = "蓝牙连接任务异常中断：{}";
}  // namespace ble_cmd_msg

inline constexpr std::uint64_t kDefaultScanMs = 5000;
inline constexpr std::uint64_t kConnectWaitMs = 18'000;

// Sends Scan with the duration clamped to 1500..12000 ms and waits 4 s longer than the scan for its reply.
ScanReply scan_ble_remotes_job(DongleCommandChannel& commands, Clock& clock,
                               std::optional<std::uint64_t> duration_ms);
// Sends Connect with an 18 s deadline and waits as long; a connected record makes it the target.
ConnectReply connect_ble_remote_job(DongleCommandChannel& commands, Clock& clock, std::string address,
                                    std::string address_type, std::string name);

// The answers as the front end reads them: the record leaves out keys and layout.
std::string scan_results_json(const std::vector<ScanResult>& results);
std::string connected_remote_json(const BleBondRecord& record);

// Each answers through `answer` once the collector replied or the wait gave up.
void scan_ble_remotes(LiveRuntime& runtime, CommandPools& pools, std::optional<std::uint64_t> duration_ms,
                      AnswerPath answer);
void connect_ble_remote(LiveRuntime& runtime, CommandPools& pools, std::string address,
                        std::string address_type, std::string name, AnswerPath answer);
void disconnect_ble_remote(LiveRuntime& runtime);

}  // namespace zx
