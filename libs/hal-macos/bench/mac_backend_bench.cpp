// Key taps through the backend's key output on the in-memory event port, and chunking of typed text.
// Goals: a tap costs microseconds; chunking runs far beyond any typing speed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backend/text_typing.hpp"
#include "base/clock.hpp"
#include "events/sim_event_poster.hpp"
#include "keys/key_output.hpp"
#include "util/utf8.hpp"

namespace {

// A clock that never waits: a tap of "cmd"+"c" does not sleep, but the bench must not depend on that.
class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 1000; }
  void sleep_ms(uint64_t) override {}
};

void BM_TapCommandC(benchmark::State& state) {
  StillClock clock;
  zx::SimEventPoster events(clock, 64);
  zx::KeyOutputState keys;
  const zx::KeyOutput out{events, keys, clock};
  const std::vector<std::string> combo = {"cmd", "c"};
  for (auto _ : state) {
    auto result = zx::post_key_combo(out, combo);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapCommandC);

void BM_ChunkMixedText(benchmark::State& state) {
  // 10,000 characters: ASCII, CJK, accented Latin and astral emoji in turn.
  const std::string pieces[] = {"a", "中", "é", "😀", "Z", "文", " ", "𝄞"};
  std::string text;
  for (int i = 0; i < 10000; ++i) text += pieces[i % 8];
  const std::u16string units = zx::encode_utf16_lossy(text);
  for (auto _ : state) {
    auto chunks = zx::chunk_utf16(units);
    benchmark::DoNotOptimize(chunks);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ChunkMixedText);

}  // namespace
