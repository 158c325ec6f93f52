#pragma once

// The write side of one phone connection: a second handle of its socket under a mutex, shared by the
// connection's own thread and the broadcasters, so that every frame goes out whole.

#include <chrono>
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
  // Ends the connection without waiting on the peer: `farewell` (a text frame of serialised JSON, when not
  // empty) and a close frame go out only as far as the socket takes them at once, and the socket is shut
  // down for writing, or both ways when they did not fit. A writer busy for longer than a moment is
  // stuck on a peer that does not read: its socket is shut down at once, which ends that write.
  void close_without_waiting(std::string_view farewell = {});

 private:
  // How long closing waits for a frame that another thread is writing.
  static constexpr std::chrono::milliseconds kBusyWriterWait{100};

  std::timed_mutex mutex_;
  UniqueFd fd_;
};

// Serialises compactly (keys in ascending byte order) and sends one text frame under the writer's mutex.
std::expected<void, std::string> send_json_message(ConnectionWriter& writer, const nlohmann::json& message);

}  // namespace zx
