// One key press through gesture resolution: a press and a release fed to the button's state, the
// double-press window passed by the tick, and the single action carried out through the engine.

#include <benchmark/benchmark.h>

#include "engine/engine_state.hpp"
#include "engine/press_output.hpp"
#include "support/fake_backend.hpp"

namespace {

zx::Action shortcut(std::string key) {
  zx::Action action = zx::Action::of_kind(zx::ActionKind::Shortcut);
  action.keys = {std::move(key)};
  return action;
}

void BM_KeyPressThroughGestures(benchmark::State& bench) {
  zx::EngineState engine;
  zx::testing::FakeBackend backend;
  const zx::Action tap = shortcut("a");
  const zx::Action twice = shortcut("b");
  const std::string button = "btn-ok";
  std::uint64_t now = 0;
  zx::UiNotifications notes;
  for (auto _ : bench) {
    zx::insert_key_state(engine.key_states, button, tap, twice, zx::Action::none());
    zx::feed_and_run_gesture(engine, button, true, now, backend, notes);
    zx::feed_and_run_gesture(engine, button, false, now + 100, backend, notes);
    zx::tick_key_states(engine, now + 380, backend, notes);
    now += 1000;
    notes.clear();
    benchmark::DoNotOptimize(engine.key_states);
  }
}
BENCHMARK(BM_KeyPressThroughGestures);

void BM_PureGestureMachine(benchmark::State& bench) {
  zx::KeyPressState state;
  state.tap_action = shortcut("a");
  state.double_action = shortcut("b");
  std::uint64_t now = 0;
  for (auto _ : bench) {
    auto a = zx::feed_button_gesture(state, true, now);
    auto b = zx::feed_button_gesture(state, false, now + 100);
    auto c = zx::tick_button_gesture(state, now + 380);
    benchmark::DoNotOptimize(c);
    now += 1000;
  }
}
BENCHMARK(BM_PureGestureMachine);

}  // namespace
