// One receiver voice packet as the daemon relays it: an "audio" line through the session reader into
// 640 bytes of 16 kHz PCM (20 ms of sound). Goal: at least 100 times real time, i.e. well under 200 µs
// per line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/key_ids.hpp"
#include "sources/usb_receiver_client.hpp"

namespace {

std::string audio_line(std::uint32_t sequence) {
  std::vector<std::uint8_t> packet(64, 0);
  packet[0] = 0x01;
  packet[1] = 0x81;
  for (std::size_t i = 6; i < 46; ++i) packet[i] = static_cast<std::uint8_t>(i * 73 + sequence);
  for (int i = 0; i < 4; ++i) packet[46 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
  return "{\"type\":\"audio\",\"hex\":\"" + zx::encode_hex_lower(packet) + "\"}";
}

void BM_AudioLineToPcm(benchmark::State& state) {
  std::vector<std::string> lines;
  for (std::uint32_t i = 1; i <= 50; ++i) lines.push_back(audio_line(i));
  std::size_t samples = 0;
  zx::SourceSink sink = [&](const zx::SourceEvent& event) { samples += event.index(); };
  zx::HelperSessionReader reader(sink);
  std::size_t next = 0;
  for (auto _ : state) {
    reader.handle_line(lines[next]);
    next = (next + 1) % lines.size();
  }
  benchmark::DoNotOptimize(samples);
  // Seconds of sound per second of work: 20 ms per line.
  state.counters["realtime_x"] =
      benchmark::Counter(0.020 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioLineToPcm);

}  // namespace
