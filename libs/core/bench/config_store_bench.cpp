// Speed of the configuration store on the largest library it accepts. The document limit of 30,000,000
// bytes binds before the record counts do (24 remotes x 24 profiles x 128 fully bound buttons would be
// about 94 MB), so: 24 remotes of 24 profiles, each with 32 fully bound buttons (three actions, an extra
// trigger, a raw packet) and 4 app layers, and photos filling the document to exactly 30,000,000 bytes.
// Loading (read lock, revisions, parse, checks) and saving (checks, pretty JSON, revision check, flushed
// atomic writes on the real disk) are measured, plus the parts they are made of.

#include "store/config_store.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zx {
namespace {

// With 24 remotes of 24 profiles this gives 18,432 buttons in the library.
constexpr int kButtonsPerProfile = 32;

// Builds a Shortcut action and appends the given key names to its keys in the order they are
// listed.
Action shortcut(std::initializer_list<const char*> keys) {
  Action action = Action::of_kind(ActionKind::Shortcut);
  for (const char* key : keys) action.keys.emplace_back(key);
  return action;
}

Action text_action(const std::string& text) {
  Action action = Action::of_kind(ActionKind::Text);
  action.text = text;
  return action;
}

// The profile id carries both the remote and the profile number, so ids are unique across the
// library, and each button id extends it; remote 3, profile 5, button 7 is "r3-p5-b7". Every
// button gets all three actions, one extra trigger and a raw packet, and only button 0 gets the
// role "ok".
Profile make_profile(int remote, int index) {
  Profile profile;
  profile.id = "r" + std::to_string(remote) + "-p" + std::to_string(index);
  profile.name = "方案 " + std::to_string(index);
  for (int b = 0; b < kButtonsPerProfile; ++b) {
    Button button;
    button.id = profile.id + "-b" + std::to_string(b);
    button.name = "按钮 " + std::to_string(b);
    // Numbering starts at 1, so button 0 gets "hid:7:1"; the raw packet below uses usage page 7
    // and usage b + 1, the same pair as this trigger.
    button.trigger = "hid:7:" + std::to_string(b + 1);
    button.extra_triggers = {"hid:12:" + std::to_string(b + 1)};
    button.action = shortcut({"cmd", "shift", "c"});
    button.double_action = text_action("你好，世界");
    button.long_action = shortcut({"alt", "tab"});
    button.rect = {0.001 * b, 0.002 * b, 0.1, 0.05};
    button.role = b == 0 ? "ok" : "";
    RawKeyPacket packet;
    packet.source = "captured";
    packet.transport = "usb_direct";
    packet.vendor = 0x0416;
    packet.product = 0x0602;
    packet.usage_page = 7;
    packet.usage = static_cast<std::uint32_t>(b + 1);
    // 4 plus 12 zero characters, so the press text is 16 characters long, the same as the release
    // text.
    packet.press_hex = "0000" + std::string(12, '0');
    packet.release_hex = std::string(16, '0');
    button.raw_packet = packet;
    profile.buttons.push_back(std::move(button));
  }
  // The overrides look up buttons 1 to 8 by index, so this loop must run after all 32 buttons have
  // been pushed.
  for (int l = 0; l < 4; ++l) {
    AppLayer layer;
    layer.id = profile.id + "-l" + std::to_string(l);
    layer.app_id = "com.example.app" + std::to_string(l);
    layer.name = "应用层 " + std::to_string(l);
    for (int b = 1; b < 9; ++b)
      layer.overrides[profile.buttons[b].id][OverrideGesture::Single] = shortcut({"cmd", "v"});
    profile.app_layers.push_back(std::move(layer));
  }
  return profile;
}

// The library, with photos sized so that the document is as close to 30,000,000 bytes as it may be.
const RemoteLibrary& largest_library() {
  // A function-local static, so the library is built on the first call and every later call
  // returns the same object.
  static const RemoteLibrary library = [] {
    RemoteLibrary lib;
    for (int r = 0; r < 24; ++r) {
      Remote remote;
      remote.id = "remote-" + std::to_string(r);
      remote.name = "遥控器 " + std::to_string(r);
      remote.connections.push_back(
          Connection{ConnectionTransport::Usb, 0x0416, static_cast<std::uint16_t>(0x0600 + r), {}, {}});
      for (int p = 0; p < 24; ++p) remote.profiles.push_back(make_profile(r, p));
      remote.active_profile_id = remote.profiles.front().id;
      lib.remotes.push_back(std::move(remote));
    }
    lib.active = "remote-0";
    lib.settings = {{"language", "zh"}, {"theme", "dark"}};
    // The size without photos is measured first. The check that follows matters because the sizes
    // are unsigned: subtracting a larger size from 30,000,000 would wrap around.
    const std::size_t bare = library_to_pretty_json(lib).size();
    if (bare >= 30'000'000) {
      std::fprintf(stderr, "library without photos already has %zu bytes\n", bare);
      std::abort();
    }
    // The remaining bytes are spread evenly over the 576 photos, less 32 each. For example, if
    // bare were 6,000,000, each photo gets 24,000,000 / 576 − 32 = 41,634 'A's.
    const std::size_t per_photo = (30'000'000 - bare) / (24 * 24) - 32;
    for (Remote& remote : lib.remotes) {
      for (Profile& profile : remote.profiles) profile.image = std::string(per_photo, 'A');
    }
    // The document is measured again, and the last profile's photo is grown by whatever is still
    // missing, so the total reaches 30,000,000 bytes.
    std::size_t size = library_to_pretty_json(lib).size();
    std::string& last = lib.remotes.back().profiles.back().image;
    last.resize(last.size() + (30'000'000 - size), 'A');
    return lib;
  }();
  return library;
}

// Serialised once and cached like the library. The program aborts if serialisation fails, so every
// benchmark that uses the text gets a real document.
const std::string& largest_text() {
  static const std::string text = [] {
    auto bytes = serialize_library(largest_library(), "darwin");
    if (!bytes) {
      std::fprintf(stderr, "the library does not serialise: %s\n", bytes.error().display().c_str());
      std::abort();
    }
    return *bytes;
  }();
  return text;
}

// mkdtemp replaces the XXXXXX of the pattern in place, which is why it gets the string's writable
// buffer and why path is taken only after the call. The destructor uses the error_code overload of
// remove_all, so a failed cleanup does not throw.
class BenchDir {
 public:
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zx-store-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The library is built before the timing loop, and the byte count is read after it, so neither
// cost is timed. Each iteration's result is thrown away.
void BM_SerializeLargestLibrary(benchmark::State& state) {
  const RemoteLibrary& library = largest_library();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_library(library, "darwin"));
  state.counters["bytes"] = static_cast<double>(largest_text().size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * largest_text().size()));
}

void BM_ParseLargestLibrary(benchmark::State& state) {
  const std::string& text = largest_text();
  for (auto _ : state) benchmark::DoNotOptimize(parse_library_json(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// 5 remotes x 3 profiles x 40 bound buttons with thumbnails, about 760 KB: what a user's library holds.
const std::string& realistic_text() {
  // Read once, in 64 KiB chunks until fread returns 0, from the fixtures directory the build
  // defines; the program aborts if the file cannot be opened.
  static const std::string text = [] {
    std::FILE* file = std::fopen(ZX_BENCH_FIXTURES "/realistic_library.json", "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "missing %s\n", ZX_BENCH_FIXTURES "/realistic_library.json");
      std::abort();
    }
    std::string bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
  }();
  return text;
}

// SkipWithError marks the run as failed and ends the timing loop at its next check.
void BM_ParseRealisticLibrary(benchmark::State& state) {
  const std::string& text = realistic_text();
  for (auto _ : state) {
    auto library = parse_library_json(text);
    if (!library) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(library);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The fixture is written to remotes.json in a fresh directory once, outside the timing loop; each
// iteration then loads from that directory.
void BM_LoadRealisticLibrary(benchmark::State& state) {
  BenchDir dir;
  std::FILE* file = std::fopen((dir.path / "remotes.json").c_str(), "wb");
  if (file == nullptr ||
      std::fwrite(realistic_text().data(), 1, realistic_text().size(), file) != realistic_text().size()) {
    state.SkipWithError("write failed");
    return;
  }
  std::fclose(file);
  for (auto _ : state) {
    LoadedConfig loaded = load_config_state(dir.path);
    if (!loaded.library) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * realistic_text().size()));
}

// Times the SHA-256 hex digest over the whole 30,000,000-byte text.
void BM_Revision(benchmark::State& state) {
  const std::string& text = largest_text();
  for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A single joint save, with chat-focus text "{}" and both optional arguments empty, prepares the
// directory; only the loads are timed.
void BM_LoadConfigState(benchmark::State& state) {
  BenchDir dir;
  if (!save_library_and_chat_focus_checked(dir.path, largest_library(), "darwin", "{}", std::nullopt,
                                           std::nullopt)) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    LoadedConfig loaded = load_config_state(dir.path);
    if (!loaded.library) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
}

// The first save is given kMissingRevision, and each later save is given the revision the previous
// save returned.
void BM_SaveLibraryChecked(benchmark::State& state) {
  BenchDir dir;
  std::optional<std::string> revision = std::string(kMissingRevision);
  for (auto _ : state) {
    auto saved = save_library_checked(dir.path, largest_library(), "darwin", revision);
    if (!saved) {
      state.SkipWithError("save failed");
      // break leaves the loop at once, so no further saves follow a failure.
      break;
    }
    revision = *saved;
  }
}

// Each iteration saves the library and the chat-focus text together. No revision is carried
// between iterations; both optional arguments stay empty.
void BM_JointSave(benchmark::State& state) {
  BenchDir dir;
  for (auto _ : state) {
    if (!save_library_and_chat_focus_checked(dir.path, largest_library(), "darwin", "{\"enabled\":true}",
                                             std::nullopt, std::nullopt)) {
      state.SkipWithError("save failed");
      break;
    }
  }
}

// All runs report in milliseconds.
BENCHMARK(BM_SerializeLargestLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLargestLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRealisticLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRealisticLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Revision)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfigState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLibraryChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JointSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zx
