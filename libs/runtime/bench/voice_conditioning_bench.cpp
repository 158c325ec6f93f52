// Conditioning one 20 ms chunk of remote voice (320 samples at 16 kHz): DC filter, gain, soft limiter
// and the take's statistics. Real time allows 20 ms per chunk.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "remote_voice/audio_conditioning.hpp"

namespace {

std::vector<std::uint8_t> speech_like_chunk() {
  std::vector<std::uint8_t> pcm;
  for (int i = 0; i < 320; ++i) {
    const auto sample =
        static_cast<std::int16_t>(12000.0 * std::sin(i * 0.11) + 3000.0 * std::sin(i * 1.7) + 400);
    pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
  }
  return pcm;
}

void BM_ConditionTwentyMilliseconds(benchmark::State& bench) {
  zx::VoiceTake take;
  take.gain_db = 12.0f;
  const std::vector<std::uint8_t> chunk = speech_like_chunk();
  for (auto _ : bench) {
    std::vector<std::uint8_t> processed = zx::condition_voice_chunk(take, chunk);
    zx::accumulate_take_statistics(take, chunk, processed);
    benchmark::DoNotOptimize(processed.data());
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_ConditionTwentyMilliseconds);

}  // namespace
