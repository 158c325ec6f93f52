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
  // down for writing, or both ways when they did not fit. Only the first call on a writer does so.
  // Another thread's frame in progress is waited for while the socket takes bytes: that writer is only
  // slow (preempted on a busy machine). A socket that stays full belongs to a peer that does not read:
  // it is shut down, which ends that write.
  void close_without_waiting(std::string_view farewell = {});
  // The same when no other thread is writing; false, and nothing done, when one is.
  bool close_if_idle(std::string_view farewell = {});

 private:
  // How long a socket stays full before its peer counts as not reading.
  static constexpr std::chrono::milliseconds kFullSocketWait{100};
  // The most that closing waits for a slow writer whose socket keeps taking bytes.
  static constexpr std::chrono::milliseconds kBusyWriterMostWait{2000};
  static constexpr std::chrono::milliseconds kBusyWriterSlice{10};

  // Under the mutex.
  void close_locked(std::string_view farewell);

  std::timed_mutex mutex_;
  UniqueFd fd_;
  bool closed_ = false;
};

// Serialises compactly (keys in ascending byte order) and sends one text frame under the writer's mutex.
std::expected<void, std::string> send_json_message(ConnectionWriter& writer, const nlohmann::json& message);

}  // namespace zx
