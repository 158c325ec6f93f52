#pragma once

#include <filesystem>
#include <string_view>

#include "cli/cli_error.hpp"
#include "model/library.hpp"

namespace zx {

// `status`: the running desktop program's own status when it answers, else a summary of the files.
CliResult run_status(const std::filesystem::path& config_dir);

// "USB" or "蓝牙".
std::string_view describe_transport(ConnectionTransport transport);

// {"id": "VVVV:PPPP" in upper-case hex, "transport": describe_transport}.
nlohmann::json connection_object(const Connection& connection);

}  // namespace zx
