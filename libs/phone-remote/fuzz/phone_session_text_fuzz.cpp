// Any text message from a paired or unpaired phone: the session answers or drops it, never crashes, and
// every reply it writes is one whole text frame of compact JSON.

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "json/json_parse.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"
#include "support/recording_hosts.hpp"
#include "util/utf8.hpp"
#include "websocket/ws_frame.hpp"

namespace {

// Sixteen hex characters, so the config keeps this token and a client_hello that sends it is
// accepted.
constexpr char kToken[] = "0123456789abcdef";

// Time never moves and sleeps return at once, so no timing rule in the session can stall a fuzz
// run.
class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 0; }
  void sleep_ms(uint64_t) override {}
};

// Built once and shared by every input: one server state, one queue and a detached input worker
// that consumes the commands the sessions queue.
struct World {
  StillClock clock;
  std::shared_ptr<zx::PhoneServerState> state;
  std::shared_ptr<zx::PhoneInputQueue> queue =
      std::make_shared<zx::PhoneInputQueue>(zx::kPhoneInputQueueSlots);
  World() {
    auto calls = std::make_shared<zx::testing::HostCallLog>();
    zx::DesktopConfig config;
    config.token = kToken;
    config.apps.push_back({"notes", "Notes", "/Applications/Notes.app"});
    state = std::make_shared<zx::PhoneServerState>(
        config, std::filesystem::path(), std::make_shared<zx::testing::RecordingInputHost>(calls),
        std::make_shared<zx::testing::RecordingVoiceHost>(calls), clock, "fuzz");
    // Every wall-clock read through the state returns 1, so the time of day cannot change how an
    // input is handled.
    state->wall_ms = [] { return uint64_t{1}; };
    std::thread([this] { zx::run_input_worker(*queue, *state); }).detach();
  }
};

std::string masked_frame(uint8_t opcode, const std::string& payload) {
  std::string frame = zx::encode_ws_frame(static_cast<zx::WsOpcode>(opcode), payload);
  // Client frames are masked; a zero key keeps the payload as it is.
  const size_t header = payload.size() <= 125 ? 2 : payload.size() <= 0xFFFF ? 4 : 10;
  frame[1] = static_cast<char>(frame[1] | 0x80);
  frame.insert(header, std::string(4, '\0'));
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the worker thread waits on its queue until the process ends.
  static World& world = *new World;
  // An empty input has no first byte to take flags from, and inputs above 16384 bytes are skipped.
  if (size == 0 || size > 16384) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  zx::UniqueFd server(fds[0]);
  zx::UniqueFd client(fds[1]);
  // The session runs on this thread and its replies are read only after it returns, so 1 MiB
  // buffers let all of them sit in the socket without a reader.
  const int big = 1 << 20;
  ::setsockopt(server.get(), SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  std::string input;
  // The low bit of the first byte decides whether a client_hello with the right token is sent
  // first, so both paired and unpaired sessions are exercised.
  if (data[0] & 1) {
    input += masked_frame(1, std::string(R"({"type":"client_hello","id":"h","data":{"token":")") + kToken +
                                 R"(","client":"ios","features":["modes_import"]}})");
  }
  // The remaining bytes are decoded lossily so the text frame always carries UTF-8 and reaches the
  // message handling instead of being refused as bad text.
  input += masked_frame(
      1, zx::decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
  // A close frame with no payload ends the session after the fuzzed message.
  input += masked_frame(8, "");
  if (!zx::write_all(client.get(), input)) return 0;
  // The 250 ms receive timeout stops the session from waiting forever if it never finishes
  // reading.
  timeval tv{0, 250000};
  ::setsockopt(server.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  zx::ConnectionWriter writer(zx::UniqueFd(::dup(server.get())));
  zx::run_phone_session(*world.state, server.get(), writer, zx::PhonePeer{"127.0.0.1:1", true}, 1,
                        world.queue);
  ::shutdown(server.get(), SHUT_RDWR);
  // Every reply is a whole unmasked text (or control) frame; texts are JSON objects.
  std::string out;
  char buffer[65536];
  ssize_t got = 0;
  // MSG_DONTWAIT takes only what is already buffered; the loop ends at the first recv that returns
  // 0 or less.
  while ((got = ::recv(client.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
    out.append(buffer, static_cast<size_t>(got));
  size_t at = 0;
  // Walks the replies frame by frame. A length of 126 in byte 1 means a 2-byte big-endian length
  // follows. For example, 0x81 0x7E 0x01 0x00 is a text frame of 256 bytes with a 4-byte header.
  while (at + 2 <= out.size()) {
    const uint8_t opcode = static_cast<uint8_t>(out[at]) & 0x0F;
    uint64_t length = static_cast<uint8_t>(out[at + 1]) & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (at + 4 > out.size()) std::abort();
      length = (static_cast<uint8_t>(out[at + 2]) << 8) | static_cast<uint8_t>(out[at + 3]);
      header = 4;
    }
    // A declared length that runs past the received bytes means a reply frame was cut short.
    if (at + header + length > out.size()) std::abort();
    if (opcode == 1) {
      const auto parsed = zx::parse_json(std::string_view(out).substr(at + header, length));
      if (!parsed || !parsed->is_object()) std::abort();
    }
    at += header + length;
  }
  return 0;
}
