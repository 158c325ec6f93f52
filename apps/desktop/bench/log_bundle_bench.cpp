// The diagnostics bundle of 30 logs of 512 KiB each (text with Chinese, as the logs hold): listing, tail
// reads of 256 KiB, decoding and the assembled text. Goal: under 50 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands/source_diagnostics.hpp"

namespace zx {
namespace {

constexpr int kLogs = 30;
constexpr std::size_t kLogBytes = 512 * 1024;

struct LogFolder {
  std::filesystem::path path;
  LogFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zx-bundle-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::string text;
    const std::string line = "1700000000.123 INFO hud placed 提示窗口 at (120, 48) size 320x96\n";
    while (text.size() < kLogBytes) text += line;
    text.resize(kLogBytes);
    for (int i = 0; i < kLogs; ++i) {
      std::ofstream(path / ("source-" + std::to_string(i) + (i % 2 == 0 ? ".log" : ".log.1")),
                    std::ios::binary)
          << text;
    }
  }
  ~LogFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

void BM_BundleOfThirtyLogs(benchmark::State& state) {
  static const LogFolder folder;
  DiagnosticsReport report;
  report.version = "1.0.0";
  report.platform = "darwin";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = build_log_bundle(report, 1'700'000'000, {folder.path});
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bundle_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BundleOfThirtyLogs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zx
