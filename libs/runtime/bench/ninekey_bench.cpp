// Nine-key lookups over the full shipped dictionary: one refresh of the candidate list per key press.
// Run: build/<dir>/libs/runtime/src/ninekey/zx_bench_ninekey

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "ninekey/nine_key_state.hpp"
#include "ninekey/pinyin_dictionary.hpp"

namespace {

const zx::PinyinDictionary* shipped_dictionary() {
#ifdef ZX_PINYIN_DICTIONARY
  static const auto loaded = zx::load_pinyin_dictionary(ZX_PINYIN_DICTIONARY);
  return loaded ? &*loaded : nullptr;
#else
  return nullptr;
#endif
}

// One refresh for a typed digit string: exact lookup, longer-key walk, shorter-prefix fallback, merge.
void BM_NineKeyLookup(benchmark::State& state, std::string digits) {
  const zx::PinyinDictionary* dictionary = shipped_dictionary();
  if (dictionary == nullptr) {
    state.SkipWithError("no dictionary resource (install rime-data-pinyin-simp)");
    return;
  }
  zx::NineKeyState pad;
  for (auto _ : state) {
    zx::refresh_nine_key_candidates(pad, dictionary, digits);
    benchmark::DoNotOptimize(pad.candidates.data());
  }
}
// "6": one digit, every key starting with 6 is walked (the widest longer-key search).
BENCHMARK_CAPTURE(BM_NineKeyLookup, one_digit_6, std::string("6"));
BENCHMARK_CAPTURE(BM_NineKeyLookup, ni_64, std::string("64"));
BENCHMARK_CAPTURE(BM_NineKeyLookup, zhongguo_94664486, std::string("94664486"));
// No exact key: the shorter-prefix fallback runs.
BENCHMARK_CAPTURE(BM_NineKeyLookup, unmatched_tail_6442, std::string("6442"));

// A key press through the pad's control handling (rebuild, append, refresh), as the engine performs it.
void BM_NineKeyDigitPress(benchmark::State& state) {
  const zx::PinyinDictionary* dictionary = shipped_dictionary();
  if (dictionary == nullptr) {
    state.SkipWithError("no dictionary resource (install rime-data-pinyin-simp)");
    return;
  }
  std::uint64_t now = 0;
  for (auto _ : state) {
    zx::NineKeyState pad;
    pad.inputs[0] = "9466";
    zx::handle_nine_key_control(pad, dictionary, "4", ++now);
    benchmark::DoNotOptimize(pad.candidates.data());
  }
}
BENCHMARK(BM_NineKeyDigitPress);

void BM_LoadShippedDictionary(benchmark::State& state) {
#ifdef ZX_PINYIN_DICTIONARY
  for (auto _ : state) {
    auto loaded = zx::load_pinyin_dictionary(ZX_PINYIN_DICTIONARY);
    benchmark::DoNotOptimize(loaded);
  }
#else
  state.SkipWithError("no dictionary resource (install rime-data-pinyin-simp)");
#endif
}
BENCHMARK(BM_LoadShippedDictionary)->Unit(benchmark::kMillisecond);

}  // namespace
