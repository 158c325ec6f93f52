// A key press from the engine's entry to the backend call: the source check, the button lookup in the
// active profile, the key_pressed report and the shortcut performed at once (no gestures to wait for),
// then its release. The recording backend's log is emptied outside the timed part.

#include <benchmark/benchmark.h>

#include "engine/engine_state.hpp"
#include "engine/input_events.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "support/fake_backend.hpp"

namespace {

zx::EngineState bench_engine() {
  zx::EngineState engine;
  zx::Remote remote;
  remote.id = "r1";
  remote.name = "R";
  zx::Profile profile;
  profile.id = "p1";
  profile.name = "P";
  // A realistic profile: the pressed key is the last of 40 buttons.
  for (int i = 0; i < 40; ++i) {
    zx::Button button;
    button.id = "b" + std::to_string(i);
    button.trigger = "hid:7:" + std::to_string(4 + i);
    button.action = zx::Action::of_kind(zx::ActionKind::Shortcut);
    button.action.keys = {"cmd", "c"};
    profile.buttons.push_back(button);
  }
  remote.profiles.push_back(profile);
  remote.active_profile_id = "p1";
  engine.library.remotes.push_back(remote);
  engine.library.active = "r1";
  zx::install_engine_pipeline(engine.hooks);
  return engine;
}

void BM_KeyPressToBackendCall(benchmark::State& bench) {
  zx::EngineState engine = bench_engine();
  zx::testing::FakeBackend backend;
  const zx::SourceEvent press{zx::InputEvent{"hid:7:43", std::nullopt, true}};
  const zx::SourceEvent release{zx::InputEvent{"hid:7:43", std::nullopt, false}};
  std::uint64_t now = 0;
  for (auto _ : bench) {
    auto down = zx::handle_input_event(engine, std::nullopt, press, now, backend);
    auto up = zx::handle_input_event(engine, std::nullopt, release, now + 50, backend);
    benchmark::DoNotOptimize(down);
    benchmark::DoNotOptimize(up);
    now += 100;
    bench.PauseTiming();
    backend.clear_calls();
    bench.ResumeTiming();
  }
}
BENCHMARK(BM_KeyPressToBackendCall);

}  // namespace
