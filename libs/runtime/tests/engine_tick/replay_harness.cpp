/*
 * Runs a replay script against a one-remote library built from the script's header line, using a
 * fake backend and a fake clock, and renders a text transcript. Each later line is either a tick
 * passed to tick_once or a key event delivered as a source event, both at the step's time. After
 * each step, the backend calls made since the previous step, minus those in kQueries, are written
 * out stamped with that time. The notifications published during the step follow them.
 */
#include "replay_harness.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_notification.hpp"
#include "engine/ui_publisher.hpp"
#include "engine_tick/engine_tick.hpp"
#include "json/json_parse.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"

namespace zx::replay {
namespace {

// Questions the engine asks the backend are left out; the transcript shows what it does.
const std::set<std::string> kQueries = {"platform_name", "frontmost_bundle_id", "app_switcher_modifier_held",
                                        "virtual_mic_in_use", "virtual_mic_feed_state"};

// Keeps each published notification as a JSON line until run_replay_script writes them out and
// clears them after a step.
class TranscriptPublisher final : public UiPublisher {
 public:
  void publish_ui_events(const UiNotifications& notifications) override {
    for (const UiNotification& note : notifications) lines.push_back(ui_notification_to_json(note));
  }
  std::vector<std::string> lines;
};

// A button without the key gets no action. A present key that read_action rejects returns
// read_action's error.
std::expected<Action, std::string> action_of(const nlohmann::json& button, const char* key) {
  const auto it = button.find(key);
  if (it == button.end()) return Action::none();
  return read_action(*it);
}

// The fixed ids p1 and r1 make the single profile and remote the active ones. A button's name
// falls back to its id, and its trigger and role fall back to empty. The first action that cannot
// be read stops the build, with the button id in front of the error.
std::expected<RemoteLibrary, std::string> library_of(const nlohmann::json& header) {
  Profile profile;
  profile.id = "p1";
  profile.name = "P";
  for (const nlohmann::json& item : header.at("buttons")) {
    Button button;
    button.id = item.at("id").get<std::string>();
    button.name = item.value("name", button.id);
    button.trigger = item.value("trigger", "");
    button.role = item.value("role", "");
    for (auto [field, key] : {std::pair{&button.action, "single"}, std::pair{&button.double_action, "double"},
                              std::pair{&button.long_action, "long"}}) {
      auto action = action_of(item, key);
      if (!action) return std::unexpected(button.id + ": " + action.error());
      *field = std::move(*action);
    }
    profile.buttons.push_back(std::move(button));
  }
  Remote remote;
  remote.id = "r1";
  remote.name = "R";
  // A single USB connection with the receiver's vendor and product ids.
  remote.connections = {
      Connection{ConnectionTransport::Usb, kReceiverVendor, kReceiverProduct, {}, std::nullopt}};
  remote.profiles = {profile};
  if (const auto voice = header.find("voice"); voice != header.end()) {
    auto config = read_voice_config(*voice);
    if (!config) return std::unexpected("voice: " + config.error());
    remote.voice = std::move(*config);
  }
  remote.active_profile_id = "p1";
  RemoteLibrary library;
  library.remotes = {remote};
  library.active = "r1";
  return library;
}

}  // namespace

std::string run_replay_script(const std::string& script) {
  std::istringstream in(script);
  std::string line;
  // An empty script, a header that is not JSON or a library that cannot be built gives only an
  // error line.
  if (!std::getline(in, line)) return "error: empty script\n";
  auto header = parse_json(line);
  if (!header) return "error: " + header.error() + "\n";
  auto library = library_of(*header);
  if (!library) return "error: " + library.error() + "\n";

  testing::FakeBackend backend;
  testing::FakeClock clock{0};
  EngineState state;
  state.library = std::move(*library);
  install_engine_pipeline(state.hooks);
  state.hooks.clock = &clock;
  SharedEngine engine(std::move(state));
  TranscriptPublisher publisher;
  SourceHandles sources;
  EngineTick tick(EngineTickHandles{engine, backend, publisher, sources, clock, {}});

  std::ostringstream out;
  // Kept across steps so that each backend call is written once, under the step that made it.
  std::size_t seen_calls = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto step = parse_json(line);
    // A step line that is not JSON ends the run with the transcript so far followed by the error
    // line.
    if (!step) return out.str() + "error: " + step.error() + "\n";
    const auto now = step->at("t").get<std::uint64_t>();
    // When tick is absent or false the line is a key event, which must then carry key and down.
    if (step->value("tick", false)) {
      tick.tick_once(now);
    } else {
      const SourceEvent event{
          InputEvent{step->at("key").get<std::string>(), std::nullopt, step->at("down").get<bool>()}};
      deliver_source_event(engine, publisher, sources, std::nullopt, event, now, backend);
    }
    const auto calls = backend.calls();
    for (; seen_calls < calls.size(); ++seen_calls) {
      const testing::FakeCall& call = calls[seen_calls];
      if (kQueries.contains(call.op)) continue;
      out << "t=" << now << " call " << call.op;
      for (const std::string& arg : call.args) out << ' ' << arg;
      out << '\n';
    }
    // Notifications are written after the step's calls and then cleared, so the next step starts
    // empty.
    for (const std::string& note : publisher.lines) out << "t=" << now << " note " << note << '\n';
    publisher.lines.clear();
  }
  return out.str();
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// replay test takes as a missing script.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace zx::replay
