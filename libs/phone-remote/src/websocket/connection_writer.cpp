/*
 * Serialises every write to one connection's socket under a timed mutex, so frames from the
 * connection thread and from broadcasters never interleave. Closing happens once per writer, from
 * any thread: close_without_waiting waits briefly for a writer in progress, close_if_idle not at
 * all, and both end in close_locked. Writes made while closing use write_without_waiting, so a
 * peer that does not read cannot hold a closing thread.
 */
#include "websocket/connection_writer.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <optional>

#include "json/json_writer.hpp"

namespace zx {

std::expected<void, std::string> ConnectionWriter::send_frame(WsOpcode opcode, std::string_view payload) {
  // The mutex is held for the whole frame; send_ws_frame's error is returned unchanged.
  std::lock_guard lock(mutex_);
  return send_ws_frame(fd_.get(), opcode, payload);
}

std::expected<void, std::string> ConnectionWriter::send_text(std::string_view text) {
  return send_frame(WsOpcode::Text, text);
}

void ConnectionWriter::close_without_waiting(std::string_view farewell) {
  std::unique_lock lock(mutex_, std::defer_lock);
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> full_since;
  // The lock is tried in 10 ms slices; between tries a zero-time poll checks whether the socket
  // still takes bytes.
  while (!lock.try_lock_for(kBusyWriterSlice)) {
    const auto now = std::chrono::steady_clock::now();
    pollfd writable{fd_.get(), POLLOUT, 0};
    // A writable socket resets the full timer: a socket full from 0 to 100 ms is shut down, while
    // a writable one is waited on for at most 2000 ms in all.
    if (::poll(&writable, 1, 0) == 1 && (writable.revents & POLLOUT) != 0) {
      full_since.reset();
    } else if (!full_since) {
      full_since = now;
    }
    if ((full_since && now - *full_since >= kFullSocketWait) || now - started >= kBusyWriterMostWait) {
      ::shutdown(fd_.get(), SHUT_RDWR);
      return;
    }
  }
  close_locked(farewell);
}

bool ConnectionWriter::close_if_idle(std::string_view farewell) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  close_locked(farewell);
  return true;
}

void ConnectionWriter::close_locked(std::string_view farewell) {
  // closed_ is changed only under the mutex, so only the first close writes anything.
  if (closed_) return;
  closed_ = true;
  const bool whole =
      (farewell.empty() || write_without_waiting(fd_.get(), encode_ws_frame(WsOpcode::Text, farewell))) &&
      write_without_waiting(fd_.get(), encode_ws_frame(WsOpcode::Close, {}));
  // A frame cut short leaves nothing more that the peer could read; its session ends at once.
  ::shutdown(fd_.get(), whole ? SHUT_WR : SHUT_RDWR);
}

std::expected<void, std::string> send_json_message(ConnectionWriter& writer, const nlohmann::json& message) {
  return writer.send_text(json_to_compact(message));
}

}  // namespace zx
