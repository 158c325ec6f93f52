// The installer download from the loopback HTTPS server into "updates/<asset>.part" with hashing on the
// way (the whole download task: backup, transfer, verification, rename), against the same bytes fetched
// by curl -o and hashed by sha256sum. Goal: within 2x of the pair.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/sha256.hpp"
#include "process/process_runner.hpp"
#include "updater/update_download.hpp"
#include "updater_network_fixture.hpp"

namespace zx {
namespace {

constexpr std::size_t kBodyBytes = 100'000'000;

struct BenchSetup : testing::UpdaterNetworkTest {
  void TestBody() override {}
  ReleaseInfo release;

  BenchSetup() {
    config.net().download_timeout_ms = 600'000;
    config.net().first_try_timeout_ms = 60'000;  // the server builds the body before its head
    config.set_github_web_host("");
    server.route("/dl/Zentravox-1.3.0-x64.pkg", {{"body_size", kBodyBytes}, {"piece_size", 1 << 20}});
    release.version = "1.3.0";
    release.asset_name = kAsset;
    release.download_url = server.url("/dl/Zentravox-1.3.0-x64.pkg");
    release.expected_sha256 = sha256_hex(testing::pattern_body(kBodyBytes));
    release.signature_verified = true;
    host.state.last_check_release.set(release);
  }
};

BenchSetup& setup() {
  static BenchSetup* s = new BenchSetup();
  return *s;
}

void BM_UpdateDownloadTask(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto done = update_download_task(s.host, s.config, s.release);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_UpdateDownloadTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlThenSha256sum(benchmark::State& state) {
  auto& s = setup();
  const auto out = (s.config_dir / "curl.pkg").string();
  for (auto _ : state) {
    auto fetched = run_process(
        "/usr/bin/curl",
        {"-s", "-o", out, "--cacert", testing::TestPki::get().cert.string(), s.release.download_url});
    auto hashed = run_process("/usr/bin/sha256sum", {out});
    if (!fetched || !fetched->succeeded() || !hashed || !hashed->succeeded())
      state.SkipWithError("curl or sha256sum");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_CurlThenSha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace zx
