// The system Bluetooth voice path from audio notification to sink events: session decode (IMA ADPCM,
// upsampling for 8 kHz remotes) and conversion into events. "x_realtime" is seconds of audio handled per
// second of one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "voice/system_bluetooth_voice_streams.hpp"

namespace {

std::vector<uint8_t> adpcm_noise(size_t bytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> out(bytes);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

zx::BleVoiceStream streaming(std::span<const uint8_t> caps, std::span<const uint8_t> start) {
  zx::BleVoiceStream stream;
  stream.ready = true;
  stream.session.mic_allowed = true;
  zx::atv_control(stream.session, caps);
  zx::atv_tick(stream.session, 0);
  zx::atv_control(stream.session, start);
  return stream;
}

void run(benchmark::State& state, zx::BleVoiceStream& stream, size_t notification, double samples_per_byte) {
  const auto audio = adpcm_noise(16000);
  size_t at = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (at + notification > audio.size()) at = 0;
    auto out = zx::ble_stream_events(
        stream.ready, zx::atv_audio(stream.session, std::span(audio).subspan(at, notification)));
    benchmark::DoNotOptimize(out.events.data());
    at += notification;
    seconds += static_cast<double>(notification) * samples_per_byte / 16000.0;
  }
  if (!stream.session.mic_open) state.SkipWithError("the take ended");
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// Version 1.0 remote at 16 kHz: every notification is a run of ADPCM continuing the decoder state.
void BM_StreamVersion1At16k(benchmark::State& state) {
  const uint8_t caps[] = {0x0B, 0x01, 0x00, 0x02, 0x00, 0x00, 0x86};
  const uint8_t start[] = {0x04, 0x00, 0x02, 0x01};
  auto stream = streaming(caps, start);
  run(state, stream, static_cast<size_t>(state.range(0)), 2.0);
}
BENCHMARK(BM_StreamVersion1At16k)->Arg(20)->Arg(128);

// Legacy remote at 8 kHz: 134-byte frames reassembled from 20-byte notifications, doubled to 16 kHz.
void BM_StreamLegacyAt8k(benchmark::State& state) {
  const uint8_t caps[] = {0x0B, 0x00, 0x04, 0x00, 0x01, 0x00, 0x86, 0x00, 0x14};
  const uint8_t search[] = {0x08};
  auto stream = streaming(caps, search);
  // 128 ADPCM bytes per 134: each notification byte gives 128 / 134 bytes of samples, doubled.
  run(state, stream, 20, 2.0 * 2.0 * 128.0 / 134.0);
}
BENCHMARK(BM_StreamLegacyAt8k);

}  // namespace
