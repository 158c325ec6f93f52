// Validating a full library: 24 remotes × 8 profiles × 40 buttons, as every save does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/library.hpp"
#include "validation/remote_validation.hpp"

namespace {

// Builds a Shortcut action that takes ownership of the key list.
zx::Action shortcut(std::vector<std::string> keys) {
  zx::Action a = zx::Action::of_kind(zx::ActionKind::Shortcut);
  a.keys = std::move(keys);
  return a;
}

// Nine Common cells, with copy at odd indexes and paste at even ones.
zx::Action grid() {
  zx::Action a = zx::Action::of_kind(zx::ActionKind::Grid);
  a.target = "常用";
  for (int i = 0; i < 9; ++i) {
    zx::Action cell = zx::Action::of_kind(zx::ActionKind::Common);
    cell.target = i % 2 ? "copy" : "paste";
    a.cells.push_back({"格" + std::to_string(i), cell});
  }
  return a;
}

// Two steps, typing text then a shortcut, each paired with its own number: 120 and 300.
zx::Action macro() {
  zx::Action a = zx::Action::of_kind(zx::ActionKind::Macro);
  zx::Action text = zx::Action::of_kind(zx::ActionKind::Text);
  text.text = "你好，世界";
  a.steps = {{text, 120}, {shortcut({"cmd", "enter"}), 300}};
  return a;
}

// Button ids "b0" to "b39" repeat in every profile, so they are unique only within one profile.
// Triggers run from hid:7:4 to hid:7:43.
zx::Profile profile(int r, int p) {
  zx::Profile profile;
  profile.id = "p" + std::to_string(r) + "-" + std::to_string(p);
  profile.name = "方案 " + std::to_string(p);
  for (int b = 0; b < 40; ++b) {
    zx::Button button;
    button.id = "b" + std::to_string(b);
    button.name = "按钮 " + std::to_string(b);
    button.trigger = "hid:7:" + std::to_string(4 + b);
    button.extra_triggers = {"hid:12:" + std::to_string(100 + b)};
    // Ten buttons per row, four rows: button 23 sits at x 0.06, y 0.4.
    button.rect = {0.02 * (b % 10), 0.2 * (b / 10), 0.05, 0.05};
    // Buttons 26 to 39 reuse the letters a to n.
    button.action = shortcut({"cmd", "shift", std::string(1, static_cast<char>('a' + b % 26))});
    // Every fourth button gets a grid as its double action, and every fifth a macro as its long
    // action; the others get RepeatSingle.
    button.double_action = b % 4 == 0 ? grid() : zx::Action::none();
    button.long_action = b % 5 == 0 ? macro() : zx::Action::of_kind(zx::ActionKind::RepeatSingle);
    button.raw_packet = zx::RawKeyPacket{
        "derived", "usb_direct", 0x0416, 0x0602, {}, {}, 7u, 4u + b, "0000040000000000", "0000000000000000"};
    profile.buttons.push_back(std::move(button));
  }
  for (int l = 0; l < 4; ++l) {
    zx::AppLayer layer;
    layer.id = "l" + std::to_string(l);
    // Odd layers get a dotted app id, and even layers an "EXE:" id padded with spaces. Each layer
    // overrides button b0 to b3, all of which exist.
    layer.app_id = l % 2 ? "com.example.app" + std::to_string(l) : " EXE:Tool" + std::to_string(l) + ".EXE ";
    layer.name = "应用层 " + std::to_string(l);
    layer.overrides["b" + std::to_string(l)][zx::OverrideGesture::Single] = shortcut({"ctrl", "f5"});
    profile.app_layers.push_back(std::move(layer));
  }
  return profile;
}

std::vector<zx::Remote> library() {
  std::vector<zx::Remote> remotes;
  for (int r = 0; r < 24; ++r) {
    zx::Remote remote;
    remote.id = "remote-" + std::to_string(r);
    remote.name = "遥控器 " + std::to_string(r);
    // Remotes 0 and 10, for example, share the Bluetooth address ending in 0, while their USB
    // product ids differ.
    remote.connections = {
        {zx::ConnectionTransport::Usb, 0x0416, static_cast<std::uint16_t>(0x0602 + r), {}, {}},
        {zx::ConnectionTransport::Bluetooth,
         0x0416,
         0x0602,
         {"AA:BB:CC:DD:EE:0" + std::to_string(r % 10)},
         2}};
    remote.voice.trigger_keys = {"alt", "f5"};
    for (int p = 0; p < 8; ++p) remote.profiles.push_back(profile(r, p));
    remote.active_profile_id = remote.profiles.front().id;
    remotes.push_back(std::move(remote));
  }
  return remotes;
}

// The library is built outside the timing loop. ok is combined with &=, so a single failing remote
// marks the whole iteration as failed.
void BM_ValidateFullLibrary(benchmark::State& state) {
  const std::vector<zx::Remote> remotes = library();
  for (auto _ : state) {
    bool ok = true;
    for (const zx::Remote& remote : remotes) ok &= zx::validate_remote(remote, "darwin").has_value();
    if (!ok) state.SkipWithError("the benchmark library does not validate");
    benchmark::DoNotOptimize(ok);
  }
  // 24 × 8 × 40 = 7,680 buttons.
  state.counters["buttons"] = 24 * 8 * 40;
}
BENCHMARK(BM_ValidateFullLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
