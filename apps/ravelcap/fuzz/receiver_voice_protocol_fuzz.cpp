// The voice protocol on arbitrary packets, commands and times: the state stays in 0..4, audio lines come
// only between a start and an end line, and starts and ends alternate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ravelcap/receiver_voice_protocol.hpp"

namespace {

// Checks the line order as it is printed.
class OrderCheckingSink final : public zx::LineSink {
 public:
  void write_line(std::string_view line) override {
    if (line == R"j({"type":"start"})j") {
      if (in_take_) std::abort();
      in_take_ = true;
    } else if (line == R"j({"type":"end"})j") {
      if (!in_take_ && !handshake_open_) std::abort();
      in_take_ = false;
    } else if (line.starts_with(R"({"type":"audio")")) {
      if (!in_take_) std::abort();
    }
  }
  bool broken() const override { return false; }
  // A handshake may end (end line) without a start line having come.
  void set_handshake_open(bool open) { handshake_open_ = open; }

 private:
  bool in_take_ = false;
  bool handshake_open_ = false;
};

class ScriptedSender final : public zx::FrameSender {
 public:
  int result = 0;
  int transferred = 64;
  int send(std::span<const std::uint8_t>, unsigned, int& moved) override {
    moved = transferred;
    return result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OrderCheckingSink sink;
  zx::CollectorOutput output(sink);
  ScriptedSender sender;
  zx::ReceiverVoiceProtocol voice(output, sender);
  std::int64_t now = 1'000'000;
  voice.begin(now);
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const std::uint8_t op = next();
    now += next() * 10;
    static constexpr int kResults[] = {0, 0, 0, 0, -1, -4, -7, -9};
    sender.result = kResults[op >> 5];
    sender.transferred = (op & 0x10) != 0 ? 10 : 64;
    sink.set_handshake_open(voice.state() != zx::VoiceState::kIdle);
    zx::VoiceResult result;
    switch (op & 0x3) {
      case 0:
        result = voice.voice_command((op & 0x4) != 0 ? 'S' : 'T', now);
        break;
      case 1: {
        std::vector<std::uint8_t> packet(1 + next() % 64);
        for (std::size_t k = 0; k < packet.size(); ++k) packet[k] = next();
        if ((op & 0x4) != 0) packet[0] = 0x01;
        if ((op & 0x8) != 0 && packet.size() > 1) packet[1] = 0x81;
        result = voice.voice_packet(packet, now);
        break;
      }
      default:
        result = voice.voice_timers(now);
        break;
    }
    if (voice.phase() < 0 || voice.phase() > 4) std::abort();
    if (!result) break;  // the collector ends here
  }
  sink.set_handshake_open(voice.state() != zx::VoiceState::kIdle);
  voice.exit_stop();
  return 0;
}
