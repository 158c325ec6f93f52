#pragma once

// A small WebSocket client for the server tests: upgrades over loopback TCP, sends masked frames and
// reads the server's frames.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/unique_fd.hpp"
#include "json/json_writer.hpp"
#include "websocket/ws_frame.hpp"

namespace zx::testing {

struct ServerFrame {
  std::uint8_t opcode = 0;
  std::string payload;
};

class TestClient {
 public:
  explicit TestClient(UniqueFd fd) : fd_(std::move(fd)) { set_timeout_ms(10000); }

  // `receive_buffer` (bytes, when not 0) is set before connecting, so that the window stays that small.
  static TestClient connect_to(std::uint16_t port, int receive_buffer = 0) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receive_buffer != 0)
      ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    return TestClient(std::move(fd));
  }

  // Upgrades and reads the 101 reply; false when the reply differs.
  bool upgrade() { return upgrade_reply("x", "").starts_with("HTTP/1.1 101 "); }

  // Sends an upgrade with this Host and extra header lines; the reply's head up to CR LF CR LF.
  std::string upgrade_reply(const std::string& host, const std::string& extra_lines) {
    send_raw("GET / HTTP/1.1\r\nHost: " + host +
             "\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra_lines +
             "\r\n");
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(fd_.get(), &c, 1, 0) == 1) head.push_back(c);
    return head;
  }

  // Every byte until the server ends the stream (or the time-out).
  std::string read_to_end() {
    std::string out;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::recv(fd_.get(), buffer, sizeof buffer, 0)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    return out;
  }

  void set_timeout_ms(int ms, int option = SO_RCVTIMEO) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd_.get(), SOL_SOCKET, option, &tv, sizeof tv);
  }

  // False when the bytes could not all be written (a send time-out included).
  bool send_raw(const std::string& bytes) { return write_all(fd_.get(), bytes).has_value(); }

  bool send_frame(std::uint8_t opcode, const std::string& payload) {
    std::string frame = encode_ws_frame(static_cast<WsOpcode>(opcode), payload);
    const std::size_t header = frame.size() - payload.size();
    frame[1] = static_cast<char>(frame[1] | 0x80);
    frame.insert(header, "\x01\x02\x03\x04", 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame[header + 4 + i] ^= "\x01\x02\x03\x04"[i % 4];
    return send_raw(frame);
  }

  bool send_json(const nlohmann::json& message) { return send_frame(1, json_to_compact(message)); }

  // The next frame; nothing at the end of the stream or on the time-out.
  std::optional<ServerFrame> frame() {
    std::uint8_t head[2];
    if (!read_exact(head, 2)) return std::nullopt;
    std::uint64_t length = head[1] & 0x7F;
    if (length == 126 || length == 127) {
      std::uint8_t ext[8];
      const std::size_t n = length == 126 ? 2 : 8;
      if (!read_exact(ext, n)) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < n; ++i) length = (length << 8) | ext[i];
    }
    ServerFrame out;
    out.opcode = head[0] & 0x0F;
    out.payload.resize(length);
    if (length && !read_exact(reinterpret_cast<std::uint8_t*>(out.payload.data()), length))
      return std::nullopt;
    return out;
  }

  // The next text message as JSON (null when something else came).
  nlohmann::json message() {
    auto f = frame();
    if (!f || f->opcode != 1) return nullptr;
    return nlohmann::json::parse(f->payload, nullptr, false);
  }

  // True when the server ended the stream (frames before the end are skipped).
  bool ends() {
    while (auto f = frame()) {
    }
    char c = 0;
    errno = 0;  // a value left by an earlier call must not read as this receive's time-out
    return ::recv(fd_.get(), &c, 1, 0) <= 0 && errno != EAGAIN;
  }

  nlohmann::json pair(const std::string& token, const std::string& client = "ios",
                      nlohmann::json features = nlohmann::json::array()) {
    message();  // pairing hello
    send_json({{"type", "client_hello"},
               {"id", "h"},
               {"data", {{"token", token}, {"client", client}, {"features", features}}}});
    auto ack = message();
    message();  // full hello
    return ack;
  }

  int fd() const { return fd_.get(); }

 private:
  bool read_exact(std::uint8_t* into, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd_.get(), into + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  UniqueFd fd_;
};

}  // namespace zx::testing
