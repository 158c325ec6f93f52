// Decoding speed in multiples of real time: one frame is 20 ms of audio, so the x_realtime counter (audio
// seconds per CPU second, printed as a rate) reads directly as the multiple. FFmpeg's siren decoder is timed
// on the same frames by bench/siren_bench.py.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "g7221/decoder.hpp"
#include "g7221/transform.hpp"

namespace {

using namespace zx::g7221;

// Reads the whole file as bytes. If the file cannot be opened, the iterator range is empty and so
// is the result, which the benchmarks detect by its size.
std::vector<std::uint8_t> reference_frames() {
  std::ifstream in(ZX_G7221_VECTORS "/g722_1_16000_generated.first125.pak", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void report_realtime(benchmark::State& state, std::size_t frames) {
  // Each frame adds 0.020 s of audio, and kIsRate divides the total by the measured time. For
  // example, 100 frames (2 s of audio) decoded in 10 ms reads as 200.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) * 0.020, benchmark::Counter::kIsRate);
}

void BM_DecodeReferenceStream(benchmark::State& state) {
  const auto bytes = reference_frames();
  // Each frame is 40 bytes, which is 320 bits. Integer division drops any trailing partial frame.
  const std::size_t frames = bytes.size() / 40;
  if (frames == 0) {
    state.SkipWithError("reference frames not found");
    return;
  }
  // One decoder is shared across all frames and iterations, so each pass starts from the state
  // left by the previous pass's last frame.
  G7221Decoder decoder;
  std::size_t decoded = 0;
  for (auto _ : state) {
    for (std::size_t f = 0; f < frames; ++f) {
      auto samples = decode_g7221_frame(decoder, std::span<const std::uint8_t>(bytes).subspan(f * 40, 40));
      benchmark::DoNotOptimize(samples);
    }
    // Frames are counted over every iteration, so the rate covers the whole run.
    decoded += frames;
  }
  report_realtime(state, decoded);
}
BENCHMARK(BM_DecodeReferenceStream);

void BM_DecodeVendorFrame(benchmark::State& state) {
  const auto bytes = reference_frames();
  if (bytes.size() < 40) {
    state.SkipWithError("reference frames not found");
    return;
  }
  // The receiver's frames cost the same plus the unscrambling; decode one repeatedly.
  VendorFrame frame{};
  // Only the first 40 bytes are taken. The same frame is decoded on every iteration against the
  // running decoder state.
  std::copy_n(bytes.begin(), 40, frame.begin());
  G7221Decoder decoder;
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto samples = decode_g7221_vendor_frame(decoder, frame);
    benchmark::DoNotOptimize(samples);
    ++decoded;
  }
  report_realtime(state, decoded);
}
BENCHMARK(BM_DecodeVendorFrame);

void BM_TransformMatrix(benchmark::State& state) {
  const auto& tables = g7221_tables();
  std::array<double, kFrameSamples> in{};
  // Fills the first 280 inputs with the repeating values -3..3, and the last 40 stay zero. The
  // same input is given to both transform benchmarks so their timings compare.
  for (int i = 0; i < 280; ++i) in[i] = (i % 7) - 3.0;
  std::array<double, kFrameSamples> out{};
  for (auto _ : state) {
    // Dense 320 x 320 matrix product: 102,400 multiply-adds per call.
    inverse_transform_matrix(tables, in, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TransformMatrix);

void BM_TransformFactored(benchmark::State& state) {
  const auto& tables = g7221_tables();
  std::array<double, kFrameSamples> in{};
  for (int i = 0; i < 280; ++i) in[i] = (i % 7) - 3.0;
  std::array<double, kFrameSamples> out{};
  for (auto _ : state) {
    // The factored FFT path computes the same transform as the matrix benchmark above.
    inverse_transform(tables, in, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TransformFactored);

void BM_ParseReferenceStream(benchmark::State& state) {
  const auto bytes = reference_frames();
  const std::size_t frames = bytes.size() / 40;
  // Parsing advances these seeds every frame, and they are never reset between iterations.
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  for (auto _ : state) {
    for (std::size_t f = 0; f < frames; ++f) {
      auto frame = parse_g7221_frame(std::span<const std::uint8_t>(bytes).subspan(f * 40, 40), seeds);
      benchmark::DoNotOptimize(frame);
    }
  }
}
BENCHMARK(BM_ParseReferenceStream);

void BM_OverlapAdd(benchmark::State& state) {
  const auto& tables = g7221_tables();
  std::array<double, kFrameSamples> y{};
  // Values run from -6000 to 6000. From the second iteration on, old holds the second half of y,
  // written back by overlap_add.
  for (int i = 0; i < kFrameSamples; ++i) y[i] = (i % 13) * 1000.0 - 6000.0;
  std::array<double, kHalfFrame> old{};
  G7221Samples out{};
  for (auto _ : state) {
    overlap_add(tables, y, old, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OverlapAdd);

}  // namespace
