#pragma once

// The Bluetooth system-log reader: follows the system log tool's Bluetooth messages about input reports,
// attributes each report to the voice remote being followed, and hands the keys macOS kept for itself to
// the engine. All decisions are made by `btle_log_reader_step` over the reader's own state with the time
// passed in; `run_btle_log_reader` is the thin loop around it that owns the log child and its line reader.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "engine/source_event.hpp"
#include "process/spawn.hpp"
#include "sources/source_controls.hpp"

namespace zx {

inline constexpr std::string_view kLogTool = "/usr/bin/log";

// A pending press is handed on once it is this old; a KeySeen this recent marks it as macOS's own.
inline constexpr std::uint64_t kBtlePendingMs = 120;
inline constexpr std::uint64_t kBtleDispatchWindowMs = 100;
inline constexpr std::size_t kBtleMaxDispatches = 32;
inline constexpr std::uint64_t kBtleHintDelayMs = 360;
inline constexpr std::uint64_t kBtleHintIntervalMs = 30'000;
inline constexpr std::uint64_t kBtleRestartAfterEndMs = 2'000;
inline constexpr std::uint64_t kBtleRestartAfterFailureMs = 10'000;
inline constexpr std::uint64_t kBtleReceiveTimeoutMs = 30;

// The log tool's arguments: a debug-level NDJSON stream of the Bluetooth input-report messages.
const std::vector<std::string>& btle_log_stream_arguments();

struct BtleLogLine {
  std::uint64_t generation = 0;
  std::string text;
  bool operator==(const BtleLogLine&) const = default;
};
struct BtleLogLineEnd {
  std::uint64_t generation = 0;
  bool operator==(const BtleLogLineEnd&) const = default;
};
struct BtleLogKeySeen {
  bool operator==(const BtleLogKeySeen&) const = default;
};
struct BtleLogStop {
  bool operator==(const BtleLogStop&) const = default;
};
// BtleLogTarget (the remote to follow) is declared with the source controls.
using BtleLogMessage = std::variant<BtleLogLine, BtleLogLineEnd, BtleLogTarget, BtleLogKeySeen, BtleLogStop>;
using BtleLogChannel = Channel<BtleLogMessage>;

// Tells the sink to show the "keys kept by macOS" hint instead of calling the engine.
struct BtleKeysHint {
  bool operator==(const BtleKeysHint&) const = default;
};
using BtleLogEvent = std::variant<SourceEvent, BtleKeysHint>;
using BtleLogSink = std::function<void(BtleLogEvent)>;

enum class BtleKeyState : std::uint8_t { Pending, Handed, System };

struct BtleHeldKey {
  std::string key;
  BtleKeyState state = BtleKeyState::Pending;
  std::uint64_t time = 0;
};

struct BtleDispatch {
  std::string device;  // ASCII upper case
  std::uint64_t time = 0;
};

// Times are the program clock's milliseconds.
struct BtleLogReaderState {
  std::optional<std::uint64_t> child_generation;  // set while a child runs
  std::optional<std::uint64_t> restart_at;
  std::uint64_t next_generation = 0;
  std::optional<BtleLogTarget> target;  // the last target with an identifier
  std::optional<std::string> wanted_device;
  std::deque<BtleDispatch> dispatches;
  std::map<std::uint16_t, BtleHeldKey> held;  // by report id
  std::set<std::string> system_keys;
  std::optional<std::uint64_t> key_seen_at;
  bool wanted_report_down = false;
  bool other_device_seen = false;
  bool hint_pending = false;
  std::uint64_t hint_pending_since = 0;
  bool hint_shown = false;
  std::uint64_t hint_shown_at = 0;
};

// What one pass asks of the loop, in this order: kill the running child, stop, start a child with the
// given generation, hand the events to the sink.
struct BtleLogStep {
  std::vector<BtleLogEvent> events;
  bool kill_child = false;
  bool stop = false;
  std::optional<std::uint64_t> start_child;
};

// One pass: the message (nothing after a receive time-out), then the tick, then the restart check.
BtleLogStep btle_log_reader_step(BtleLogReaderState& state, std::optional<BtleLogMessage> message,
                                 std::uint64_t now_ms);
// The loop's answer to `start_child`.
void btle_log_child_started(BtleLogReaderState& state, std::uint64_t generation);
void btle_log_child_failed(BtleLogReaderState& state, std::uint64_t now_ms);

// One Input per change (key id, down), in order, carrying the target's ids and the report id (none for 0).
std::vector<SourceEvent> btle_report_to_event(const BtleLogReaderState& state,
                                              const std::vector<std::pair<std::string, bool>>& changes,
                                              std::uint8_t report_id);

// The string "eventMessage" of a log line that is one JSON object, or nothing.
std::optional<std::string> log_line_event_message(std::string_view line);

// The running log tool and the thread that reads its output lines.
struct LogStreamChild {
  ChildProcess process;
  std::uint64_t generation = 0;
  UniqueFd cancel;  // closing it ends the line reader even while a stray holder keeps the pipe open
  std::thread line_reader;
};

// Starts `tool` with the stream arguments and the thread "btle-log-reader" feeding `channel`.
std::expected<LogStreamChild, std::string> start_log_stream_child(const std::string& tool,
                                                                  std::uint64_t generation,
                                                                  std::shared_ptr<BtleLogChannel> channel);
// SIGKILL, reap (failures ignored) and release, ending the line reader; nothing when no child runs.
void kill_log_stream_child(std::optional<LogStreamChild>& child);

// The line reader's body: 8192-byte reads split into lines (line end and a carriage return before it
// removed), each sent as Line; at the end of the stream, a read error or a line that is not UTF-8 it sends
// LineEnd and ends; it ends without LineEnd when a send fails or `cancel_fd` reports the child killed.
void read_log_lines(UniqueFd pipe, int cancel_fd, std::uint64_t generation, BtleLogChannel& channel);

struct BtleLogReaderConfig {
  std::string log_tool = std::string(kLogTool);  // the full path, under the tool root
};

// When the state next needs a pass without a message: a pending press due to be handed on, a pending hint
// due to be shown, a due restart of the log child. None: only a message can change anything.
std::optional<std::uint64_t> btle_log_next_deadline(const BtleLogReaderState& state);

// The reader's loop, one pass at a time: wait for a message, but at most until the state's next deadline
// (and never longer than 30 ms while one is pending), step, act on the child, hand the events to the sink.
// With nothing pending the thread sleeps until a message comes. The child still running when the loop
// goes is killed. Times are read from `clock`, the program's.
class BtleLogReaderLoop {
 public:
  BtleLogReaderLoop(std::shared_ptr<BtleLogChannel> channel, BtleLogSink sink, BtleLogReaderConfig config,
                    Clock& clock);
  ~BtleLogReaderLoop();
  BtleLogReaderLoop(const BtleLogReaderLoop&) = delete;
  BtleLogReaderLoop& operator=(const BtleLogReaderLoop&) = delete;

  // False once Stop came or the channel is closed.
  bool pass();
  const BtleLogReaderState& state() const { return state_; }

 private:
  std::shared_ptr<BtleLogChannel> channel_;
  BtleLogSink sink_;
  BtleLogReaderConfig config_;
  Clock& clock_;
  BtleLogReaderState state_;
  std::optional<LogStreamChild> child_;
};

// The thread body of "btle-log-keys": returns after Stop or once the channel is closed.
void run_btle_log_reader(std::shared_ptr<BtleLogChannel> channel, const BtleLogSink& sink,
                         const BtleLogReaderConfig& config, Clock& clock);

// The reader's handle in the controls: its control channel and thread. Dropping it sends Stop, waits for
// the thread and closes the channel, so later sends are refused.
class BtleLogReaderHandle final : public BtleLogReader {
 public:
  BtleLogReaderHandle(std::shared_ptr<BtleLogChannel> channel, std::thread thread);
  ~BtleLogReaderHandle() override;
  void send_target(BtleLogTarget target) override;
  void send_key_seen() override;
  // The sending end other sinks keep (the HID manager reader's KeySeen).
  const std::shared_ptr<BtleLogChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<BtleLogChannel> channel_;
  std::thread thread_;
};

// The reader's sink: the hint marker publishes keys_dropped for the voice remote's PnP id (0 and 0 before
// it is known) and the hint toast without calling the engine; every other event takes the common sink
// pattern without a source id and broadcasts the engine's voice wish.
void on_btle_log_event(SourceControls& controls, BtleLogEvent event);

// Starts the thread "btle-log-keys" with `on_btle_log_event` as its sink; nothing when the thread cannot
// be started.
std::shared_ptr<BtleLogReaderHandle> start_btle_log_reader(SourceControls& controls,
                                                           BtleLogReaderConfig config);

}  // namespace zx
