/*
 * Builds test data for the engine tests: the free functions assemble actions, buttons, profiles,
 * connections, remotes and libraries, making the first profile and the first remote active.
 * EngineFixture writes a library into a scratch directory through the store, loads an engine from
 * that directory, and routes every action to a RecordingActions that logs it. RecordingSwitch logs
 * voice-capture toggles. LockCheckingPublisher collects UI notifications and fails the test if it
 * is called while the calling thread holds the engine lock.
 */
#pragma once

// Building blocks for the engine tests: actions, buttons, remotes and an engine whose configuration
// directory is a scratch folder.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/press_output.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_notification.hpp"
#include "engine/ui_publisher.hpp"
#include "store/config_store.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx::engine_test {

inline Action shortcut(std::vector<std::string> keys) {
  Action action = Action::of_kind(ActionKind::Shortcut);
  action.keys = std::move(keys);
  return action;
}

inline Action hold(std::vector<std::string> keys) {
  Action action = Action::of_kind(ActionKind::Hold);
  action.keys = std::move(keys);
  action.mode = HoldMode::Hold;
  return action;
}

inline Action common(std::string target) {
  Action action = Action::of_kind(ActionKind::Common);
  action.target = std::move(target);
  return action;
}

// The display name copies the id, and any gesture left out is Action::none(), so button("x",
// "hid:7:4") gives a button with no action bound.
inline Button button(std::string id, std::string trigger, Action tap = Action::none(),
                     Action twice = Action::none(), Action long_press = Action::none()) {
  Button b;
  b.id = std::move(id);
  b.name = b.id;
  b.trigger = std::move(trigger);
  b.action = std::move(tap);
  b.double_action = std::move(twice);
  b.long_action = std::move(long_press);
  return b;
}

inline Profile profile(std::string id, std::string name, std::vector<Button> buttons = {}) {
  Profile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.buttons = std::move(buttons);
  return p;
}

inline Connection usb(std::uint16_t vendor, std::uint16_t product) {
  return Connection{ConnectionTransport::Usb, vendor, product, {}, std::nullopt};
}

inline Connection bluetooth(std::vector<std::string> units = {}) {
  return Connection{ConnectionTransport::Bluetooth, 0x1234, 0x5678, std::move(units), std::nullopt};
}

inline Remote remote(std::string id, std::string name, std::vector<Connection> connections,
                     std::vector<Profile> profiles) {
  Remote r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.connections = std::move(connections);
  r.profiles = std::move(profiles);
  // The first profile becomes active, so tests need no further setup to have an active profile;
  // with no profiles the active id keeps its default.
  if (!r.profiles.empty()) r.active_profile_id = r.profiles.front().id;
  return r;
}

inline RemoteLibrary library_of(std::vector<Remote> remotes) {
  RemoteLibrary library;
  library.remotes = std::move(remotes);
  // Same rule for the library: the first remote becomes active, and an empty list leaves the
  // active remote at its default.
  if (!library.remotes.empty()) library.active = library.remotes.front().id;
  return library;
}

// An action executor that presses shortcuts and records everything it was asked to perform.
class RecordingActions final : public ActionExecutor {
 public:
  bool perform_action_with_toast(EngineState&, std::string_view button_id, const Action& action,
                                 std::uint64_t now_ms, const PlatformBackend& backend,
                                 UiNotifications&) override {
    // Each call is logged first, whatever its kind. Only Shortcut actions reach the backend. The
    // press result is discarded, so the call always reports success.
    performed.push_back({std::string(button_id), action, now_ms});
    if (action.kind == ActionKind::Shortcut) (void)backend.press_key_combo(action.keys);
    return true;
  }
  struct Performed {
    std::string button_id;
    Action action;
    std::uint64_t at_ms;
  };
  std::vector<Performed> performed;
};

// An engine on a scratch configuration directory holding `library` (written through the store).
struct EngineFixture {
  // Declared before engine so the directory exists when the constructor loads from it; it is also
  // destroyed after the engine.
  test::ScratchDir dir;
  testing::FakeBackend backend;
  EngineState engine;
  std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();

  explicit EngineFixture(const RemoteLibrary& library = RemoteLibrary{}) {
    // An empty library writes nothing and leaves the directory without a library file. A failed
    // save throws, so the test stops rather than running against a file that was never written.
    if (!library.remotes.empty()) {
      auto saved = save_library_checked(dir.path(), library, std::nullopt, std::nullopt);
      if (!saved) throw std::runtime_error(saved.error().display());
    }
    engine = load_engine_state(dir.path());
    // Set after the load, because the assignment above replaces the whole state, hooks included.
    engine.hooks.actions = actions;
  }
};

class RecordingSwitch final : public VoiceCaptureSwitch {
 public:
  RecordingSwitch(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  // Appends the switch name plus on or off to the shared log, so one log shows the order of
  // toggles across several switches.
  void send_voice_capture(bool on) override { log_.push_back(name_ + (on ? " on" : " off")); }

 private:
  std::string name_;
  // A reference, so the log vector must outlive the switch.
  std::vector<std::string>& log_;
};

// The shell's publisher: it must never be called while the engine lock is held.
class LockCheckingPublisher final : public UiPublisher {
 public:
  explicit LockCheckingPublisher(SharedEngine& engine) : engine_(engine) {}
  void publish_ui_events(const UiNotifications& notifications) override {
    // The lock check comes before recording, so a call made under the lock is still recorded;
    // calls counts invocations, not notifications.
    EXPECT_FALSE(engine_.held_by_this_thread()) << "published under the engine lock";
    published.insert(published.end(), notifications.begin(), notifications.end());
    ++calls;
  }
  UiNotifications published;
  int calls = 0;

 private:
  SharedEngine& engine_;
};

inline std::vector<std::string> notification_json(const UiNotifications& notes) {
  std::vector<std::string> out;
  // Turns each notification into its JSON text, so tests can compare against readable string
  // literals.
  for (const auto& note : notes) out.push_back(ui_notification_to_json(note));
  return out;
}

}  // namespace zx::engine_test
