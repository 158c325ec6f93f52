// Phone server hot paths. Goals: a "mouse_move" frame from socket bytes to the input queue under 20 µs;
// a version-10 QR symbol with its SVG under 2 ms; one "keyboard" press through the worker's handlers to
// the host under 10 µs (no modifier settle); a 20 ms chunk of 48 kHz stereo decoded and converted at
// least 1000 times faster than real time (under 20 µs).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "input/input_handlers.hpp"
#include "input/phone_voice.hpp"
#include "pairing/qr_code.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"
#include "support/recording_hosts.hpp"
#include "util/base64.hpp"
#include "websocket/ws_frame.hpp"

namespace {

// Sixteen hex characters, the shortest token the config rules accept. The same value goes into the
// server config and the client_hello, so the session accepts the phone.
constexpr char kToken[] = "0123456789abcdef";

// Turns a server-style frame into a client frame: it sets the mask bit in byte 1, inserts the
// 4-byte key after the header and XORs the payload with the key. Only the 2-byte header (payload
// up to 125) and the 4-byte header are handled. For example, a 60-byte payload puts the key at
// bytes 2 to 5 and the masked payload from byte 6.
std::string masked_text_frame(const std::string& payload) {
  std::string frame = zx::encode_ws_frame(zx::WsOpcode::Text, payload);
  const size_t header = payload.size() <= 125 ? 2 : 4;
  frame[1] = static_cast<char>(frame[1] | 0x80);
  frame.insert(header, "\x11\x22\x33\x44", 4);
  for (size_t i = 0; i < payload.size(); ++i) frame[header + 4 + i] ^= "\x11\x22\x33\x44"[i % 4];
  return frame;
}

// The session runs on its own thread and reads the server end of a socket pair. Each iteration
// writes one masked mouse_move frame and then blocks in queue->receive until the session has
// parsed the frame and queued the command. The time therefore covers framing, JSON parsing and
// queueing together.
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
  // A 250 ms receive timeout on the server end keeps each blocking read in the session from
  // lasting longer than that.
  timeval tv{0, 250000};
  ::setsockopt(server.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // The writer owns a dup of the server descriptor, so it and `server` each close a separate fd.
  zx::ConnectionWriter writer(zx::UniqueFd(::dup(server.get())));
  std::thread session([&] {
    zx::run_phone_session(*state, server.get(), writer, zx::PhonePeer{"127.0.0.1:1", true}, 1, queue);
  });
  (void)zx::write_all(client.get(),
                      masked_text_frame(std::string(R"({"type":"client_hello","id":"h","data":{"token":")") +
                                        kToken + R"(","client":"ios"}})"));
  // Drain replies in the background so the session never blocks on writing.
  std::thread drain([fd = client.get()] {
    // Replies are read and thrown away. recv returns 0 or an error only after the final full
    // shutdown, which ends this loop.
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  });
  // The frame is built once, so the loop measures only the session path and not the masking.
  const std::string frame = masked_text_frame(R"({"v":2,"type":"mouse_move","data":{"dx":3,"dy":-2}})");
  for (auto _ : bench) {
    (void)zx::write_all(client.get(), frame);
    auto command = queue->receive();
    benchmark::DoNotOptimize(command);
  }
  ::shutdown(client.get(), SHUT_WR);
  // Half-closing the client's write side gives the session end of stream, so run_phone_session
  // returns. Only after that does the full shutdown stop the drain thread.
  session.join();
  ::shutdown(client.get(), SHUT_RDWR);
  drain.join();
}
BENCHMARK(BM_MouseMoveFrameToQueue)->Unit(benchmark::kMicrosecond);

void BM_QrVersion10(benchmark::State& bench) {
  // 37 bytes of prefix plus 176 bytes of 'a' make 213 bytes, the largest input the QR encoder
  // accepts, which gives the version-10 symbol named in the goals.
  const std::string uri = "quobble://192.168.100.200:8765?token=" + std::string(213 - 37, 'a');
  for (auto _ : bench) {
    auto symbol = zx::encode_qr(uri);
    std::string svg = zx::qr_svg(*symbol);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_QrVersion10)->Unit(benchmark::kMicrosecond);

// Answers everything at once and keeps nothing, so the measurement is the worker's own path.
class NullInputHost final : public zx::PhoneInputHost {
 public:
  std::string os_name() override { return "macos"; }
  bool input_permission_granted() override { return true; }
  bool supports_act() override { return true; }
  std::expected<void, std::string> run_action(const nlohmann::json&) override { return {}; }
  std::optional<std::string> frontmost_app() override { return std::nullopt; }
  std::expected<void, std::string> key_event(std::string_view, bool,
                                             const std::vector<std::string>&) override {
    // This is the only call the host counts. The benchmark expects two of them per keyboard
    // message.
    ++events;
    return {};
  }
  std::expected<void, std::string> media_key(std::uint8_t) override { return {}; }
  std::expected<void, std::string> move_pointer(std::int32_t, std::int32_t, std::uint8_t) override {
    return {};
  }
  std::expected<void, std::string> press_pointer_button(std::uint8_t, bool, std::int64_t) override {
    return {};
  }
  std::optional<std::pair<double, double>> pointer_location() override { return std::pair<double, double>{}; }
  std::expected<void, std::string> scroll_pointer(std::int32_t, std::int32_t) override { return {}; }
  std::expected<std::string, std::string> read_clipboard() override { return std::string(); }
  std::expected<void, std::string> write_clipboard(std::string_view) override { return {}; }
  std::expected<zx::TypeTextOutcome, std::string> type_text(std::string_view) override {
    return zx::TypeTextOutcome::Typed;
  }
  std::expected<void, std::string> lock_computer() override { return {}; }
  std::expected<void, std::string> open_target(std::string_view) override { return {}; }
  bool supports_app_icons() override { return false; }
  std::optional<std::string> app_icon_png(std::string_view, std::uint32_t) override { return std::nullopt; }
  std::expected<bool, std::string> system_shortcut(std::string_view) override { return true; }
  bool supports_window_ops() override { return true; }
  std::expected<void, std::string> window_op(std::uint8_t) override { return {}; }
  bool supports_mac_shortcuts() override { return false; }
  std::expected<std::vector<std::string>, std::string> list_user_shortcuts() override {
    return std::vector<std::string>{};
  }
  std::expected<void, std::string> run_user_shortcut(std::string_view) override { return {}; }
  std::uint64_t events = 0;
};

// Calls handle_input_message directly with the handler table and no queue or socket. This isolates
// the worker's dispatch, and the null host adds almost nothing.
void BM_KeyboardPressThroughWorker(benchmark::State& bench) {
  auto host = std::make_shared<NullInputHost>();
  auto calls = std::make_shared<zx::testing::HostCallLog>();
  zx::PhoneServerState state(zx::DesktopConfig{}, {}, host,
                             std::make_shared<zx::testing::RecordingVoiceHost>(calls), zx::system_clock(),
                             "bench");
  zx::InputWorkerState worker{state, *host, true, nullptr};
  const zx::PhoneInputHandlers handlers = zx::phone_input_handlers();
  const nlohmann::json message = {
      {"v", 2}, {"type", "keyboard"}, {"data", {{"key", "a"}, {"action", "press"}}}};
  for (auto _ : bench) benchmark::DoNotOptimize(zx::handle_input_message(worker, handlers, message, 1));
  // If the key count is not twice the iteration count, the run is marked as failed instead of
  // reporting a time for a path that never posted keys.
  if (host->events != 2 * static_cast<std::uint64_t>(bench.iterations()))
    bench.SkipWithError("keys were not posted");
}
BENCHMARK(BM_KeyboardPressThroughWorker)->Unit(benchmark::kMicrosecond);

void BM_VoiceChunk48kStereo(benchmark::State& bench) {
  // 20 ms at 48 kHz is 960 frames; stereo 16-bit samples are 4 bytes per frame, so the chunk is
  // 3840 bytes.
  std::string pcm(3840, '\0');
  // i * 37 cut to a char gives varied sample values instead of silence.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 37);
  // The chunk is encoded once; each iteration decodes the base64 and converts the audio, as a
  // phone voice message would be handled.
  const std::string text = zx::encode_base64(pcm);
  for (auto _ : bench) {
    const auto bytes = zx::decode_base64(text);
    const std::string out = zx::resample_phone_audio(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
        48000, 2);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_VoiceChunk48kStereo)->Unit(benchmark::kMicrosecond);

}  // namespace
