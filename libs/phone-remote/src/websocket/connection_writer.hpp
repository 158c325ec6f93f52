#pragma once

// The write side of one phone connection: a second handle of its socket under a mutex, shared by the
// connection's own thread and the broadcasters, so that every frame goes out whole.

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "websocket/ws_frame.hpp"

namespace zx {

class ConnectionWriter {
 public:
  explicit ConnectionWriter(UniqueFd fd) : fd_(std::move(fd)) {}

  std::expected<void, std::string> send_frame(WsOpcode opcode, std::string_view payload);
  // One text frame of already serialised JSON.
  std::expected<void, std::string> send_text(std::string_view text);
  // A close frame with an empty payload, then the socket shut down for writing; errors are ignored.
  void close_and_shutdown();

 private:
  std::mutex mutex_;
  UniqueFd fd_;
};

// Serialises compactly (keys in ascending byte order) and sends one text frame under the writer's mutex.
std::expected<void, std::string> send_json_message(ConnectionWriter& writer, const nlohmann::json& message);

}  // namespace zx
