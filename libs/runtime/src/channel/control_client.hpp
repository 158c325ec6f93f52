#pragma once

// The client half of the control channel: one request line to the desktop program that runs on a
// configuration directory, one reply line back.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "channel/cli_ipc.hpp"

namespace zx {

// The most bytes read from ".cli-channel.json"; it holds a port, a token and a process id.
inline constexpr std::size_t kChannelFileLimit = 64 * 1024;

// How long a request may take, connecting included.
inline constexpr std::chrono::milliseconds kControlRequestTimeout{3000};

// The reply, or no value when no desktop program runs on the directory (no channel file, or nobody
// listens on its port). A reply with "ok" false is a reply, not a failure.
using ControlReply = std::optional<CliIpcResponse>;

// Sends {"token","command","payload"} to the program named by ".cli-channel.json" in `config_dir` and
// reads its reply. Failures are user-facing texts. The connection is closed on every path.
std::expected<ControlReply, std::string> send_control_request(
    const std::filesystem::path& config_dir, std::string_view command, const nlohmann::json& payload,
    std::chrono::milliseconds timeout = kControlRequestTimeout);

}  // namespace zx
