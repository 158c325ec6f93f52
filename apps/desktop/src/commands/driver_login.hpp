#pragma once

// Requests the main window passes to the platform backend: installing the virtual microphone driver,
// the login item, switching a remote's exclusive key capture and confirming it, and the USB receiver's
// state. On macOS several have nothing to do and the backend answers fixed texts, passed on unchanged.
// The two slow requests run as blocking jobs of the command pools.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_pools.hpp"
#include "shell/live_runtime.hpp"

namespace zx {

// Lets a takeover settle before the backend switches the remote's keys.
inline constexpr std::uint64_t kTakeoverPauseMs = 400;
inline constexpr std::string_view kUsbReceiverState = R"({"present":false,"taken_over":false})";

struct TakeoverRequest {
  bool enable = false;
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  std::optional<std::string> instance_id;
};

// The backend's text, or its failure; "虚拟麦克风安装任务异常中断：…" when the job itself failed.
std::expected<std::string, std::string> install_virtual_mic(LiveRuntime& runtime, CommandPools& pools);

// After a 400 ms pause on the runtime's clock, on a blocking job: the backend's text or its failure;
// "驱动切换任务异常中断：…" when the job itself failed.
std::expected<std::string, std::string> trigger_exclusive_takeover(LiveRuntime& runtime, CommandPools& pools,
                                                                   const TakeoverRequest& request);

}  // namespace zx
