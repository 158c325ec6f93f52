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

void ConnectionWriter::close_and_shutdown() {
  std::lock_guard lock(mutex_);
  (void)send_ws_frame(fd_.get(), WsOpcode::Close, {});
  ::shutdown(fd_.get(), SHUT_WR);
}

std::expected<void, std::string> send_json_message(ConnectionWriter& writer, const nlohmann::json& message) {
  return writer.send_text(json_to_compact(message));
}

}  // namespace zx
