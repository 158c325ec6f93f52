// Decoder speed in multiples of real time on one core ("x_realtime": seconds of 16 kHz audio per
// second). ZX_MSBC_BENCH_FILE may name a file of concatenated 57-byte mSBC frames (as `sbcenc -m`
// writes them), so that the figure can be set beside `sbcdec -m` on the same stream
// (compare_sbcdec.sh); otherwise synthetic frames are used.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "msbc/msbc_frame.hpp"
#include "msbc/msbc_reports.hpp"
#include "msbc/sbc_crc.hpp"

namespace {

using namespace zx::msbc;

std::vector<std::uint8_t> synthetic_frames(std::size_t count) {
  std::mt19937 rng(1);
  std::vector<std::uint8_t> out;
  for (std::size_t n = 0; n < count; ++n) {
    std::array<std::uint8_t, kMsbcFrameBytes> frame{};
    frame[0] = kMsbcSyncWord;
    for (std::size_t i = 4; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(rng());
    const std::uint8_t covered[] = {0, 0, frame[4], frame[5], frame[6], frame[7]};
    frame[3] = sbc_crc8(covered);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

const std::vector<std::uint8_t>& frames() {
  static const std::vector<std::uint8_t> data = [] {
    if (const char* path = std::getenv("ZX_MSBC_BENCH_FILE")) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      bytes.resize(bytes.size() / kMsbcFrameBytes * kMsbcFrameBytes);
      if (!bytes.empty()) return bytes;
    }
    return synthetic_frames(2000);
  }();
  return data;
}

void set_realtime(benchmark::State& state, std::size_t frame_count) {
  const double seconds = static_cast<double>(frame_count * kMsbcSamplesPerFrame) / kMsbcSampleRate;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frame_count);
}

// The decoding core alone: every frame of the stream, history carried over.
void BM_MsbcFrameDecode(benchmark::State& state) {
  const auto& data = frames();
  const std::size_t count = data.size() / kMsbcFrameBytes;
  std::vector<std::int16_t> pcm(count * kMsbcSamplesPerFrame);
  for (auto _ : state) {
    SbcSynthesisState synthesis;
    for (std::size_t n = 0; n < count; ++n) {
      const auto ok =
          decode_msbc_frame(std::span(data).subspan(n * kMsbcFrameBytes, kMsbcFrameBytes), synthesis,
                            std::span<std::int16_t, kMsbcSamplesPerFrame>(
                                pcm.data() + n * kMsbcSamplesPerFrame, kMsbcSamplesPerFrame));
      benchmark::DoNotOptimize(ok);
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  set_realtime(state, count);
}
BENCHMARK(BM_MsbcFrameDecode);

// The whole voice-report path: H2 packets split into 20-byte reports on ids 6, 7, 8.
void BM_MsbcVoiceReports(benchmark::State& state) {
  const auto& data = frames();
  const std::size_t count = data.size() / kMsbcFrameBytes;
  std::vector<std::vector<std::uint8_t>> reports;
  std::vector<std::uint8_t> ids;
  for (std::size_t n = 0; n < count; ++n) {
    std::vector<std::uint8_t> packet;
    const auto header = h2_header(static_cast<std::uint8_t>(n));
    packet.insert(packet.end(), header.begin(), header.end());
    packet.insert(packet.end(), data.begin() + static_cast<std::ptrdiff_t>(n * kMsbcFrameBytes),
                  data.begin() + static_cast<std::ptrdiff_t>((n + 1) * kMsbcFrameBytes));
    packet.push_back(0);
    for (std::size_t i = 0; i < kMsbcPacketBytes; i += 20) {
      reports.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(i),
                           packet.begin() + static_cast<std::ptrdiff_t>(i + 20));
      ids.push_back(static_cast<std::uint8_t>(6 + n % 3));
    }
  }
  for (auto _ : state) {
    MsbcReportStream stream;
    std::size_t bytes = 0;
    for (std::size_t r = 0; r < reports.size(); ++r) {
      bytes += decode_msbc_voice_report(stream, ids[r], reports[r]).audio.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  set_realtime(state, count);
}
BENCHMARK(BM_MsbcVoiceReports);

}  // namespace
