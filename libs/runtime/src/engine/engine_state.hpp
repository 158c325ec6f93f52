#pragma once

// The mapping engine's one record, kept behind the engine lock for the life of the desktop program, and
// its start-up. Every field is read and written only under the engine lock.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/backend_records.hpp"
#include "chat_focus/chat_focus_config.hpp"
#include "engine/diagnostic_event.hpp"
#include "engine/engine_hooks.hpp"
#include "engine/mouse_move_mode.hpp"
#include "engine/overlay_state.hpp"
#include "engine/press_gesture.hpp"
#include "engine/voice_take.hpp"
#include "model/library.hpp"
#include "model/status.hpp"
#include "ninekey/pinyin_dictionary.hpp"

namespace zx {

inline constexpr std::size_t kEventLogCapacity = 128;
inline constexpr std::uint64_t kHeldInputLimitMs = 60000;  // held keys and mouse buttons let go by the tick

// The four counters of a take, reported in the take record when it ends.
struct TakeCounters {
  std::uint32_t chunks_delivered = 0;
  std::uint32_t voice_gaps = 0;
  std::uint32_t dropped_frames = 0;
  std::uint32_t chunks_lost = 0;
  bool operator==(const TakeCounters&) const = default;
};

struct EngineLogRecord {
  std::uint64_t at_ms = 0;
  std::string kind;                  // "status", "diagnostic", "disconnect", "voice", "take"
  std::string detail;                // free text for people
  std::optional<TakeCounters> take;  // only on the take record
};

// The most recent engine trace records; the oldest goes when a new one would exceed the capacity.
class EventLog {
 public:
  void append(EngineLogRecord record);
  const std::deque<EngineLogRecord>& records() const { return records_; }
  // The newest take record, if any.
  const EngineLogRecord* last_take_record() const;

 private:
  std::deque<EngineLogRecord> records_;
};

struct KeyAutorepeat {
  std::string button_id;
  std::vector<std::string> keys;
  std::uint64_t next_at_ms = 0;
  bool operator==(const KeyAutorepeat&) const = default;
};

struct MacroRun {
  std::string button_id;
  std::deque<MacroStep> steps;  // the remaining steps
  std::uint64_t next_at_ms = 0;
};

struct HeldKeys {
  std::vector<std::string> keys;
  std::uint64_t auto_release_at_ms = 0;
  bool operator==(const HeldKeys&) const = default;
};

struct HeldMouseButton {
  MouseButton button = MouseButton::Left;  // 0 left, 2 right, 3 middle
  std::uint64_t release_at_ms = 0;
  bool operator==(const HeldMouseButton&) const = default;
};

struct ConfigRevisions {
  std::optional<std::string> remotes;
  std::optional<std::string> chat_focus;
};

// Which remote a learned key must come from.
struct LearnTarget {
  std::optional<std::string> ble_address;
  std::optional<std::string> transport;
  std::optional<std::string> source_id;
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  bool operator==(const LearnTarget&) const = default;
};

struct BatteryEntry {
  std::string remote_id;
  std::uint8_t percent = 0;
  bool operator==(const BatteryEntry&) const = default;
};

using DeviceId = std::pair<std::uint16_t, std::uint16_t>;  // vendor, product

// The summary status before any source reported.
SourceStatus default_summary_status();

struct EngineState {
  VoiceTake voice;
  std::optional<std::uint64_t> last_pcm_at_ms;
  OverlayState overlay;
  std::shared_ptr<const PinyinDictionary> pinyin_dictionary;
  std::filesystem::path config_dir;
  RemoteLibrary library;
  SourceStatus status = default_summary_status();
  EventLog event_log;
  std::optional<std::string> chat_focus_load_error;
  // Set while no good library was read in this session (the start-up read failed), or when the program
  // did not finish starting; while set, nothing overwrites "remotes.json".
  std::optional<std::string> library_load_error;
  // The load error is why the start failed, not an unreadable file: a good read does not lift it.
  bool start_failed = false;
  std::optional<std::string> front_app;
  std::optional<RepeatState> repeat;
  std::optional<KeyAutorepeat> key_autorepeat;
  std::optional<MacroRun> macro_run;
  std::optional<std::string> voice_key;
  ConfigRevisions revisions;
  std::optional<MouseMoveMode> mouse_move;
  std::optional<std::vector<std::string>> switcher_held_keys;
  std::optional<LearnTarget> learn_target;
  std::optional<std::string> pending_voice_start;
  std::uint64_t pending_voice_start_until_ms = 0;
  ChatFocusConfig chat_focus;  // the settings in force (the defaults when the file cannot be used)
  // Ordered by source id, so the summary's "first" and "last" are stable.
  std::map<std::string, SourceStatus> source_statuses;
  KeyStates key_states;
  std::map<std::string, BatteryEntry> batteries;
  std::map<std::string, HeldKeys> held_keys;
  std::set<std::string> release_on_up;
  std::map<std::string, HeldMouseButton> held_mouse_buttons;
  std::uint64_t voice_stop_revision = 0;
  std::set<DeviceId> blocked_devices;
  std::set<std::string> low_battery_warned;
  TakeCounters take_counters;
  bool learning = false;
  bool suspended = false;
  bool voice_stopped = false;
  bool switcher_modifier_polled = false;
  // The recent diagnostic events the diagnostics report copies (the run appends app_started).
  DiagnosticRing recent_events;

  EngineHooks hooks = EngineHooks::inert();
};

// Builds the state at start-up from the configuration directory. Never fails: an unreadable library
// gives an empty one and the load error (saves stay refused); unreadable chat-focus settings give the
// defaults and their error.
EngineState load_engine_state(const std::filesystem::path& config_dir);

// Reads "chat-focus.json" again under the store's read lock. Success replaces the settings in force and
// their revision and clears the load error; a failure keeps them, records the message as the load error
// and gives it.
std::expected<void, std::string> reload_chat_focus_file(EngineState& engine);

}  // namespace zx
