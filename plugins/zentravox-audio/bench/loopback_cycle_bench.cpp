// One I/O cycle of the virtual microphone: 512 frames written by WriteMix, 512 frames read by ReadInput
// 1024 frames later. A cycle lasts 512 / 48000 s = 10.7 ms of audio; the goal is at least 1000 times
// faster than real time, i.e. under 10.7 us per cycle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loopback_ring.hpp"

namespace {

constexpr std::uint32_t kCycleFrames = 512;
constexpr double kCycleSeconds = kCycleFrames / 48000.0;

void BM_LoopbackCycle(benchmark::State& state) {
  std::vector<float> feed(2 * kCycleFrames);
  for (std::uint32_t i = 0; i < 2 * kCycleFrames; ++i) feed[i] = std::sin(float(i) * 0.01f);
  std::vector<float> microphone(2 * kCycleFrames);
  std::int64_t sample_time = 0;
  for (auto _ : state) {
    ZXLoopbackWrite(sample_time, kCycleFrames, feed.data());
    ZXLoopbackRead(sample_time - 1024, kCycleFrames, microphone.data());
    benchmark::DoNotOptimize(microphone.data());
    sample_time += kCycleFrames;
  }
  state.SetItemsProcessed(state.iterations() * kCycleFrames);
  // How many cycles of audio one second of processing covers, divided by one: the real-time factor.
  state.counters["x_real_time"] =
      benchmark::Counter(double(state.iterations()) * kCycleSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopbackCycle);

}  // namespace
