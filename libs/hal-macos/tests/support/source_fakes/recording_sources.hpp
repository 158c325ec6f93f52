/*
 * Recording fakes for the source control interfaces and the UI publisher, so a test can check what
 * the code under test sent. The voice and BLE fakes turn each call into one short text in a
 * MessageLog, in arrival order. RecordingBtleLogReader and RecordingHidReader also keep the
 * structured arguments they receive. FakeBondLookup answers from a map that the test fills, and
 * counts how often it was asked. RecordingPublisher keeps each notification list and can note
 * whether a watched engine's lock was held by the calling thread at that moment.
 */
#pragma once

// Recording stand-ins for the sources' handles, so the wiring and every source's sink can be tested
// without the sources themselves: each records what it was sent, in order, as one text per message.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ui_publisher.hpp"
#include "sources/source_controls.hpp"

namespace zx::testing {

// The messages a fake received, as texts ("capture 1", "target AA:BB:..", "enable 0").
class MessageLog {
 public:
  // Appends under the mutex, so messages sent from several threads are kept in the order they
  // arrive.
  void add(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  // Returns a copy taken under the lock, so a test can inspect the messages while fakes keep
  // adding to the log.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// Renders a bool as a single digit to keep messages short: capture on becomes "capture 1".
inline std::string flag(bool value) {
  return value ? "1" : "0";
}

class RecordingVoiceSwitch final : public VoiceCaptureSwitch {
 public:
  void send_voice_capture(bool on) override { log.add("capture " + flag(on)); }
  MessageLog log;
};

class RecordingBleDirectCommands final : public BleDirectCommands {
 public:
  void send_target_remote(std::optional<std::string> address) override {
    log.add("target " + address.value_or("none"));
  }
  void send_voice_setting(RecordMode mode) override {
    // Only Toggle is written as "setting 1"; every other mode is written as "setting 0".
    log.add(std::string("setting ") + (mode == RecordMode::Toggle ? "1" : "0"));
  }
  void send_voice_enabled(bool enabled) override { log.add("enabled " + flag(enabled)); }
  void send_disconnect() override { log.add("disconnect"); }
  void send_voice_capture(bool on) override { log.add("capture " + flag(on)); }
  MessageLog log;
};

// Answers from a map of upper-case address to voice protocol text, or fails when `fail` is set.
class FakeBondLookup final : public BleBondLookup {
 public:
  // Ignores the path and looks the address up as an exact map key, so the caller must pass it
  // already upper-cased. A missing key gives success with no protocol, and a present key returns
  // its stored optional, which may itself be empty.
  std::expected<std::optional<std::string>, std::string> bond_voice_protocol(
      const std::filesystem::path&, std::string_view upper_address) const override {
    std::lock_guard lock(mutex_);
    // The counter is incremented before the `fail` check, so failed lookups count as well.
    ++lookups_;
    if (fail) return std::unexpected(std::string("unreadable bond store"));
    const auto it = bonds.find(std::string(upper_address));
    if (it == bonds.end()) return std::nullopt;
    return it->second;
  }
  int lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::map<std::string, std::optional<std::string>> bonds;
  bool fail = false;

 private:
  mutable std::mutex mutex_;
  mutable int lookups_ = 0;
};

class RecordingBleVoiceClient final : public BleVoiceClient {
 public:
  void send_wanted_remote(std::optional<UsbIdPair> wanted) override {
    if (!wanted) {
      log.add("wanted any");
      return;
    }
    // "%04X:%04X" needs 9 characters plus the terminator, which fits in 16: the pair 0x1A, 0x2B is
    // logged as "wanted 001A:002B".
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", wanted->first, wanted->second);
    log.add(std::string("wanted ") + text);
  }
  void send_voice_options(BleVoiceOptions options) override {
    // Writes the two flags back to back, toggle first: toggle on with the remote mic off gives
    // "options 10".
    log.add("options " + flag(options.toggle_mode) + flag(options.remote_mic));
  }
  void send_enable(bool enable) override { log.add("enable " + flag(enable)); }
  void send_voice_capture(bool on) override { log.add("capture " + flag(on)); }
  MessageLog log;
};

class RecordingBtleLogReader final : public BtleLogReader {
 public:
  void send_target(BtleLogTarget target) override {
    log.add("target " + target.identifier.value_or("none"));
    std::lock_guard lock(mutex_);
    targets.push_back(std::move(target));
  }
  void send_key_seen() override { log.add("key_seen"); }
  MessageLog log;
  std::vector<BtleLogTarget> targets;

 private:
  std::mutex mutex_;
};

class RecordingHidReader final : public HidReader {
 public:
  void replace_match_list(std::vector<Connection> match_list) override {
    std::lock_guard lock(mutex_);
    match_lists.push_back(std::move(match_list));
    // Both kinds of call increment `refreshes`, so a test can count refreshes without caring which
    // kind caused them.
    ++refreshes;
  }
  void set_learn_filter(HidLearnFilter filter) override {
    std::lock_guard lock(mutex_);
    filters.push_back(filter);
    ++refreshes;
  }
  std::vector<std::vector<Connection>> match_lists;
  std::vector<HidLearnFilter> filters;
  int refreshes = 0;

 private:
  std::mutex mutex_;
};

// A publisher that keeps every list it was given and checks it was called without the engine lock.
class RecordingPublisher final : public UiPublisher {
 public:
  // With no engine, or a null one, the lock check is skipped until watch() supplies an engine.
  explicit RecordingPublisher(const SharedEngine* engine = nullptr) : engine_(engine) {}
  void publish_ui_events(const UiNotifications& notifications) override {
    std::lock_guard lock(mutex_);
    // The check runs on the publishing thread itself. Once the flag is set, it stays true for the
    // rest of the test.
    if (engine_ != nullptr && engine_->held_by_this_thread()) published_under_lock = true;
    published.push_back(notifications);
  }
  void watch(const SharedEngine* engine) { engine_ = engine; }
  std::vector<UiNotifications> published;
  bool published_under_lock = false;

 private:
  std::mutex mutex_;
  const SharedEngine* engine_ = nullptr;
};

}  // namespace zx::testing
