// One release signature check with a 3072-bit key (the publisher key's size): one modular
// exponentiation with our own big-integer arithmetic. Goal: under 50 ms on one core.
#include "update/release_signature.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZX_UPDATE_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_VerifyReleaseSignature3072(benchmark::State& state) {
  const auto data = read_fixture("sha256sums.txt");
  const auto signature = read_fixture("sha256sums.txt.rsa3072.sig");
  const auto key = read_fixture("test-only-rsa3072-public.pem");
  if (!zx::verify_release_signature(data, signature, key)) {
    state.SkipWithError("the fixture signature does not verify");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(zx::verify_release_signature(data, signature, key));
}
BENCHMARK(BM_VerifyReleaseSignature3072)->Unit(benchmark::kMillisecond);

}  // namespace
