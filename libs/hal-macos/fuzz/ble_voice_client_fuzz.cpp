// Random commands, central callbacks of every kind with payloads of any length, and times through the
// BLE voice client's step, after a streams file made of the input's first bytes: no crash, and every
// event handed to the sink is well formed.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ble_central/sim_ble_central.hpp"
#include "sources/ble_voice_central.hpp"
#include "sources/ble_voice_client.hpp"

namespace {

// One temporary home per process, named by its pid, with the app-support directory created and
// HOME pointed at it. It is static in the entry point, so it lives across all inputs and its
// directory is removed at exit.
struct Fixture {
  Fixture() {
    home = std::filesystem::temp_directory_path() / ("zx-fuzz-ble-voice-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "Library/Application Support/Zentravox");
    ::setenv("HOME", home.c_str(), 1);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::filesystem::path home;
};

// Starts at 1,000,000 and sleeps by moving now, so nothing waits.
struct ManualClock final : zx::Clock {
  std::uint64_t now = 1'000'000;
  std::uint64_t now_ms() const override { return now; }
  void sleep_ms(std::uint64_t ms) override { now += ms; }
};

// Holds the serial queue that the platform hands over through the callback set below, so drain()
// can run its work.
std::shared_ptr<zx::macos_sim::SerialQueue>& current_queue() {
  static std::shared_ptr<zx::macos_sim::SerialQueue> queue;
  return queue;
}

void drain() {
  if (auto& q = current_queue())
    while (q->drain() > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size < 1) return 0;
  // The first byte sets the file length to 0 to 31, capped by the bytes that remain. For example,
  // data[0] = 40 with size 5 gives min(8, 4) = 4.
  const std::size_t file_length = std::min<std::size_t>(data[0] % 32, size - 1);
  {
    std::ofstream out(fixture.home / "Library/Application Support/Zentravox/ble-voice-streams",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(file_length));
  }
  // Command bytes start right after the file bytes. next() yields 0 once they run out.
  std::size_t at = 1 + file_length;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

  ManualClock clock;
  zx::macos_sim::SimBleSystem system;
  zx::set_ble_voice_platform(zx::BleVoicePlatform{
      &system, &clock,
      [](void*, std::shared_ptr<zx::macos_sim::SerialQueue> q) { current_queue() = std::move(q); }, nullptr});
  auto channel = std::make_shared<zx::BleVoiceChannel>();
  {
    ::setenv("HOME", fixture.home.c_str(), 1);
    zx::BleVoiceClientCore core(channel, clock.now);
    // Without HOME the log lines are skipped (they dominate the run time); the streams file is kept.
    ::unsetenv("HOME");
    // At most 4 recent stream ids, whatever the file held.
    if (core.stream().recent_stream_ids.size() > 4) std::abort();
    core.step(zx::BleVoiceCommand{zx::BleVoiceCommand::Enable{true}}, clock.now);
    while (at < size) {
      // Each step moves time forward by 0 to 1020 ms.
      clock.now += next() * 4u;
      std::optional<zx::BleVoiceCommand> command;
      // Choice 5 gives no command, so a step then only advances time.
      switch (next() % 6) {
        case 0: {
          // Event kinds 0 to 11 with payloads of 0 to 23 bytes.
          zx::BleVoiceCommand::CentralEvent event{static_cast<std::uint32_t>(next() % 12), {}};
          const std::size_t length = next() % 24;
          for (std::size_t i = 0; i < length && at < size; ++i) event.bytes.push_back(next());
          command = zx::BleVoiceCommand{std::move(event)};
          break;
        }
        case 1:
          command = zx::BleVoiceCommand{zx::BleVoiceCommand::VoiceCapture{(next() & 1) != 0}};
          break;
        case 2: {
          const std::uint8_t flags = next();
          command =
              zx::BleVoiceCommand{zx::BleVoiceCommand::VoiceOptions{(flags & 1) != 0, (flags & 2) != 0}};
          break;
        }
        case 3: {
          const std::uint8_t pick = next();
          std::optional<zx::BlePnpId> wanted;
          // An odd byte asks for a remote with one of three product values; an even byte asks for
          // none.
          if (pick & 1) wanted = zx::BlePnpId{0x18D1, static_cast<std::uint16_t>(0x9450 + (pick >> 1) % 3)};
          command = zx::BleVoiceCommand{zx::BleVoiceCommand::WantedRemote{wanted}};
          break;
        }
        case 4:
          command = zx::BleVoiceCommand{zx::BleVoiceCommand::Enable{(next() & 1) != 0}};
          break;
        default:
          break;
      }
      // Every voice PCM event carries bytes, and every battery level lies in 1 to 100.
      for (const auto& event : core.step(std::move(command), clock.now)) {
        if (const auto* pcm = std::get_if<zx::BleVoiceMessage::VoicePcm>(&event.value);
            pcm && pcm->bytes.empty())
          std::abort();
        if (const auto* battery = std::get_if<zx::BleVoiceMessage::Battery>(&event.value);
            battery && (battery->level < 1 || battery->level > 100))
          std::abort();
      }
      if (core.stream().recent_stream_ids.size() > 4) std::abort();
      // The queue and channel are emptied on each step, so neither grows across the run.
      drain();
      while (channel->try_receive()) {
      }
    }
  }
  // Once the core is gone, pending work is drained and the queue and platform are cleared, so the
  // next input starts from nothing.
  drain();
  current_queue().reset();
  zx::set_ble_voice_platform({});
  return 0;
}
