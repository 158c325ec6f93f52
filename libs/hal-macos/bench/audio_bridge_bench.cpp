// The feed's push path: 20 ms blocks of voice at +6 dB into the bridge while the queue's callback drains
// them (one 40 ms buffer per two blocks). Goal: at least 1000x real time ("realtime_x").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_bridge/audio_bridge.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "base/clock.hpp"

namespace {

class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 1000; }
  void sleep_ms(uint64_t) override {}
};

constexpr double kBlockSeconds = 0.020;

void BM_PushFeedPcmWithCallbackDraining(benchmark::State& state) {
  StillClock clock;
  zx::SimAudioHal hal;
  hal.set_devices(
      {{40, "ZentravoxAudioDevice_UID", "Zentravox Microphone", zx::audio_buffer_list_bytes({2})}});
  hal.set_default_input(20);
  zx::AudioBridge bridge(hal, clock);
  if (!bridge.start_virtual_mic_feed(true, std::nullopt, 6.0f)) {
    state.SkipWithError("the feed did not start");
    return;
  }
  std::vector<std::uint8_t> block(640);
  for (std::size_t i = 0; i < block.size(); i += 2) {
    const auto s = static_cast<std::int16_t>(8000.0 * std::sin(static_cast<double>(i) * 0.0864));
    block[i] = static_cast<std::uint8_t>(s & 0xFF);
    block[i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
  }
  std::uint64_t pushed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge.push_feed_pcm(block));
    if (++pushed % 2 == 0) hal.pump(1);
    if (pushed % 4096 == 0) hal.clear_played();  // the twin's record, not part of the path measured
  }
  state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                    benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_PushFeedPcmWithCallbackDraining);

}  // namespace
