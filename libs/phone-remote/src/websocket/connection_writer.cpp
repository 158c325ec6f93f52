#include "websocket/connection_writer.hpp"

#include <sys/socket.h>

#include "json/json_writer.hpp"

namespace zx {

std::expected<void, std::string> ConnectionWriter::send_frame(WsOpcode opcode, std::string_view payload) {
  std::lock_guard lock(mutex_);
  return send_ws_frame(fd_.get(), opcode, payload);
}

std::expected<void, std::string> ConnectionWriter::send_text(std::string_view text) {
  return send_frame(WsOpcode::Text, text);
}

void ConnectionWriter::close_without_waiting(std::string_view farewell) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!lock.try_lock_for(kBusyWriterWait)) {
    ::shutdown(fd_.get(), SHUT_RDWR);
    return;
  }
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
