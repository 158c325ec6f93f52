// Phone server hot paths. Goals: a "mouse_move" frame from socket bytes to the input queue under 20 µs;
// a version-10 QR symbol with its SVG under 2 ms.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "pairing/qr_code.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"
#include "support/recording_hosts.hpp"
#include "websocket/ws_frame.hpp"

namespace {

constexpr char kToken[] = "0123456789abcdef";

std::string masked_text_frame(const std::string& payload) {
  std::string frame = zx::encode_ws_frame(zx::WsOpcode::Text, payload);
  const size_t header = payload.size() <= 125 ? 2 : 4;
  frame[1] = static_cast<char>(frame[1] | 0x80);
  frame.insert(header, "\x11\x22\x33\x44", 4);
  for (size_t i = 0; i < payload.size(); ++i) frame[header + 4 + i] ^= "\x11\x22\x33\x44"[i % 4];
  return frame;
}

void BM_MouseMoveFrameToQueue(benchmark::State& bench) {
  auto calls = std::make_shared<zx::testing::HostCallLog>();
  zx::DesktopConfig config;
  config.token = kToken;
  auto state = std::make_shared<zx::PhoneServerState>(
      config, std::filesystem::path(), std::make_shared<zx::testing::RecordingInputHost>(calls),
      std::make_shared<zx::testing::RecordingVoiceHost>(calls), zx::system_clock(), "bench");
  auto queue = std::make_shared<zx::PhoneInputQueue>(zx::kPhoneInputQueueSlots);
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  zx::UniqueFd server(fds[0]);
  zx::UniqueFd client(fds[1]);
  timeval tv{0, 250000};
  ::setsockopt(server.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  zx::ConnectionWriter writer(zx::UniqueFd(::dup(server.get())));
  std::thread session([&] {
    zx::run_phone_session(*state, server.get(), writer, zx::PhonePeer{"127.0.0.1:1", true}, 1, queue);
  });
  (void)zx::write_all(client.get(),
                      masked_text_frame(std::string(R"({"type":"client_hello","id":"h","data":{"token":")") +
                                        kToken + R"(","client":"ios"}})"));
  // Drain replies in the background so the session never blocks on writing.
  std::thread drain([fd = client.get()] {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  });
  const std::string frame = masked_text_frame(R"({"v":2,"type":"mouse_move","data":{"dx":3,"dy":-2}})");
  for (auto _ : bench) {
    (void)zx::write_all(client.get(), frame);
    auto command = queue->receive();
    benchmark::DoNotOptimize(command);
  }
  ::shutdown(client.get(), SHUT_WR);
  session.join();
  ::shutdown(client.get(), SHUT_RDWR);
  drain.join();
}
BENCHMARK(BM_MouseMoveFrameToQueue)->Unit(benchmark::kMicrosecond);

void BM_QrVersion10(benchmark::State& bench) {
  const std::string uri = "quobble://192.168.100.200:8765?token=" + std::string(213 - 37, 'a');
  for (auto _ : bench) {
    auto symbol = zx::encode_qr(uri);
    std::string svg = zx::qr_svg(*symbol);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_QrVersion10)->Unit(benchmark::kMicrosecond);

}  // namespace
