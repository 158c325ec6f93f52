// Decoder speed in multiples of real time on one core ("x_realtime": seconds of audio per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "adpcm/ima_adpcm.hpp"
#include "adpcm/upsample.hpp"

namespace {

std::vector<std::uint8_t> random_payload(std::size_t size) {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Payloads of the given size decoded one after the other with the state carried over, as a voice
// session does; audio at 16 kHz.
void BM_ImaAdpcmDecode(benchmark::State& state) {
  const auto payload_size = static_cast<std::size_t>(state.range(0));
  const auto stream = random_payload(64 * 1024);
  std::vector<std::int16_t> out;
  out.reserve(stream.size() * 2);
  for (auto _ : state) {
    out.clear();
    std::int16_t predictor = 0;
    std::uint8_t index = 0;
    const std::span<const std::uint8_t> all(stream);
    for (std::size_t i = 0; i + payload_size <= all.size(); i += payload_size) {
      zx::adpcm::decode_ima_adpcm_into(all.subspan(i, payload_size), predictor, index, state.range(1) != 0,
                                       out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double samples = static_cast<double>(stream.size() / payload_size * payload_size * 2);
  state.counters["x_realtime"] = benchmark::Counter(
      samples / 16000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImaAdpcmDecode)->Args({128, 1})->Args({128, 0})->Args({8192, 1});

// The result-returning form, one allocation per payload.
void BM_ImaAdpcmDecodeReturning(benchmark::State& state) {
  const auto payload = random_payload(128);
  for (auto _ : state) {
    auto decoded = zx::adpcm::decode_ima_adpcm(payload, 0, 0, true);
    benchmark::DoNotOptimize(decoded.samples.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(256.0 / 16000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImaAdpcmDecodeReturning);

// An 8 kHz stream: decode then double the rate; real time measured at 8 kHz input.
void BM_ImaAdpcm8kWithUpsample(benchmark::State& state) {
  const auto payload = random_payload(128);
  for (auto _ : state) {
    const auto decoded = zx::adpcm::decode_ima_adpcm(payload, 0, 0, true);
    auto up = zx::adpcm::upsample_2x(decoded.samples, std::int16_t{0});
    benchmark::DoNotOptimize(up.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(256.0 / 8000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImaAdpcm8kWithUpsample);

}  // namespace
