#pragma once

// The control channel's request and reply records, with their JSON encodings.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

struct CliIpcRequest {
  std::string token;
  std::string command;
  nlohmann::json payload;
  bool operator==(const CliIpcRequest&) const = default;
};

struct CliIpcResponse {
  bool ok = false;
  nlohmann::json payload;
  bool operator==(const CliIpcResponse&) const = default;
};

// "token", "command" and "payload" required; other keys ignored; a repeated key refused.
std::expected<CliIpcRequest, std::string> read_cli_ipc_request(const nlohmann::json& value);
std::expected<CliIpcRequest, std::string> parse_cli_ipc_request_text(std::string_view text);
// {"token":...,"command":...,"payload":...} compact (the hand-off client's request line).
std::string write_cli_ipc_request(const CliIpcRequest& request);

// "ok" and "payload" required.
std::expected<CliIpcResponse, std::string> read_cli_ipc_response(const nlohmann::json& value);
std::expected<CliIpcResponse, std::string> parse_cli_ipc_response_text(std::string_view text);
// {"ok":...,"payload":...} compact, "ok" first.
std::string write_cli_ipc_response(const CliIpcResponse& response);

}  // namespace zx
