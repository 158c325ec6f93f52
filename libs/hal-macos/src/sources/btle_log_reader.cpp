/*
 * Recovers key presses of the targeted Bluetooth LE remote from the system log, which is streamed
 * by a child tool as ndjson filtered to Bluetooth input-report and GATT-dispatch messages. A
 * reader thread splits the child's output into BtleLogLine messages on a channel. The loop thread
 * receives those together with targets, key-seen notices and stop, and runs btle_log_reader_step
 * over BtleLogReaderState; the step returns events plus requests to kill or start a child. Each
 * report is paired with the oldest recent dispatch to learn its device. Children are numbered by
 * generation, so lines and ends from an earlier child are ignored.
 */
#include "sources/btle_log_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/errno_text.hpp"
#include "hid/recovered_keys.hpp"
#include "json/json_cursor.hpp"
#include "model/key_ids.hpp"
#include "sources/hid_source_messages.hpp"
#include "sources/source_wiring.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;
// A line longer than this ends the stream like a read error, so a runaway line cannot take the memory.
constexpr std::size_t kMaxLineBytes = 1 << 20;

// For example, report id 3 with bytes 00 1f gives "btle:3:001f"; btle_report_to_event later takes
// the part after the last colon back as the hex.
std::string report_key_id(std::uint8_t report_id, const std::vector<std::uint8_t>& bytes) {
  return "btle:" + std::to_string(report_id) + ":" + encode_hex_lower(bytes);
}

void append_events(BtleLogStep& step, std::vector<SourceEvent> events) {
  for (SourceEvent& event : events) step.events.emplace_back(std::move(event));
}

// kill_child is requested only when a child exists, but the generation is cleared either way, so
// on_line drops any line still arriving from the old child.
void kill_child(BtleLogReaderState& state, BtleLogStep& step) {
  if (state.child_generation) step.kill_child = true;
  state.child_generation.reset();
}

// Drops dispatches older than the window and takes the oldest remaining one.
std::optional<BtleDispatch> take_recent_dispatch(BtleLogReaderState& state, std::uint64_t now) {
  while (!state.dispatches.empty() && now - state.dispatches.front().time > kBtleDispatchWindowMs) {
    state.dispatches.pop_front();
  }
  if (state.dispatches.empty()) return std::nullopt;
  BtleDispatch taken = std::move(state.dispatches.front());
  state.dispatches.pop_front();
  return taken;
}

// Devices are uppercased here and in on_target so the comparison ignores case. Any other device's
// dispatch sets other_device_seen, and the queue keeps at most kBtleMaxDispatches entries by
// dropping the oldest.
void on_dispatch(BtleLogReaderState& state, const LogDispatch& dispatch, std::uint64_t now) {
  std::string device = ascii_upper(dispatch.device);
  if (device != state.wanted_device) state.other_device_seen = true;
  while (!state.dispatches.empty() && now - state.dispatches.front().time > kBtleDispatchWindowMs) {
    state.dispatches.pop_front();
  }
  if (state.dispatches.size() >= kBtleMaxDispatches) state.dispatches.pop_front();
  state.dispatches.push_back({std::move(device), now});
}

// A message that is neither a dispatch nor a report consumes a dispatch. For the wanted device it
// arms the hint, unless one is already pending or one was shown within kBtleHintIntervalMs; tick
// shows it after kBtleHintDelayMs unless on_key_seen clears it first.
void on_private_report(BtleLogReaderState& state, std::uint64_t now) {
  const auto taken = take_recent_dispatch(state, now);
  if (!taken || taken->device != state.wanted_device || state.hint_pending) return;
  if (state.hint_shown && now - state.hint_shown_at < kBtleHintIntervalMs) return;
  state.hint_pending = true;
  state.hint_pending_since = now;
}

void on_wanted_report(BtleLogReaderState& state, const LogReport& report, std::uint64_t now,
                      BtleLogStep& step) {
  const bool all_zero = std::ranges::all_of(report.bytes, [](std::uint8_t b) { return b == 0; });
  std::vector<std::pair<std::string, bool>> changes;
  const auto existing = state.held.find(report.report_id);
  if (all_zero) {
    // A release for a report id that holds no key is ignored.
    if (existing == state.held.end()) return;
    const BtleHeldKey held = std::move(existing->second);
    state.held.erase(existing);
    // A Pending key released before the pending window ends sends press and release together, so a
    // short tap still reaches the engine. A System key sends nothing on either edge.
    if (held.state == BtleKeyState::Pending) changes.emplace_back(held.key, true);
    if (held.state != BtleKeyState::System) changes.emplace_back(held.key, false);
  } else {
    std::string key = report_key_id(report.report_id, report.bytes);
    if (existing != state.held.end()) {
      // Repeating the held report changes nothing, and the key keeps its original time.
      if (existing->second.key == key) return;  // the same report again
      // A different key on the same report id replaces the held one: a Handed key is released
      // first, while a Pending one is dropped without any event.
      if (existing->second.state == BtleKeyState::Handed) changes.emplace_back(existing->second.key, false);
    }
    BtleKeyState key_state = BtleKeyState::Pending;
    // A key-seen notice within kBtlePendingMs before this report marks the key System. It is
    // remembered in system_keys, so later presses of the same key skip the wait too.
    if (state.key_seen_at && now - *state.key_seen_at <= kBtlePendingMs) {
      key_state = BtleKeyState::System;
      state.system_keys.insert(key);
    } else if (state.system_keys.contains(key)) {
      key_state = BtleKeyState::System;
    }
    state.held[report.report_id] = {std::move(key), key_state, now};
  }
  append_events(step, btle_report_to_event(state, changes, report.report_id));
}

// With a dispatch, only the wanted device's reports pass. Without one, only an all-zero release
// passes, and only while the wanted device's report is down and no other device has dispatched
// since its press.
void on_report(BtleLogReaderState& state, const LogReport& report, std::uint64_t now, BtleLogStep& step) {
  const bool all_zero = std::ranges::all_of(report.bytes, [](std::uint8_t b) { return b == 0; });
  const auto taken = take_recent_dispatch(state, now);
  if (taken) {
    if (taken->device != state.wanted_device) return;
    state.wanted_report_down = !all_zero;
    if (!all_zero) state.other_device_seen = false;
  } else {
    // A release whose dispatch message did not come.
    if (!all_zero || !state.wanted_report_down || state.other_device_seen) return;
    state.wanted_report_down = false;
  }
  on_wanted_report(state, report, now, step);
}

// Lines from any generation other than the running child's, or arriving while no device is wanted,
// are dropped.
void on_line(BtleLogReaderState& state, const BtleLogLine& line, std::uint64_t now, BtleLogStep& step) {
  if (state.child_generation != line.generation || !state.wanted_device) return;
  const auto message = log_line_event_message(line.text);
  if (!message) return;
  const auto parsed = parse_log_event_message(*message);
  if (!parsed) return;
  if (const auto* dispatch = std::get_if<LogDispatch>(&*parsed)) {
    on_dispatch(state, *dispatch, now);
  } else if (const auto* report = std::get_if<LogReport>(&*parsed)) {
    on_report(state, *report, now, step);
  } else {
    on_private_report(state, now);
  }
}

// An identical target changes nothing. Otherwise Handed keys are released while state.target still
// holds the old vendor and product, and all held and system keys and the hint are forgotten. The
// dispatch queue is cleared only when the device itself changes. A target without an identifier
// kills the child and cancels any restart.
void on_target(BtleLogReaderState& state, const BtleLogTarget& target, std::uint64_t now, BtleLogStep& step) {
  if (state.target == target) return;
  std::vector<std::pair<std::string, bool>> releases;
  for (const auto& [report_id, held] : state.held) {
    if (held.state == BtleKeyState::Handed) releases.emplace_back(held.key, false);
  }
  append_events(step, btle_report_to_event(state, releases, 0));
  state.held.clear();
  state.system_keys.clear();
  state.key_seen_at.reset();
  state.hint_pending = false;
  state.hint_shown = false;
  if (target.identifier) {
    std::string wanted = ascii_upper(*target.identifier);
    if (wanted != state.wanted_device) {
      state.dispatches.clear();
      state.wanted_device = std::move(wanted);
      state.wanted_report_down = false;
      state.other_device_seen = false;
    }
    state.target = target;
    // A restart at now lets the step that follows start a child if none is running.
    if (!state.child_generation) state.restart_at = now;
  } else {
    state.wanted_device.reset();
    state.target.reset();
    kill_child(state, step);
    state.restart_at.reset();
  }
}

// The system reported a key itself: Pending keys still inside the window turn System and are never
// handed to the engine, and a pending hint is cancelled.
void on_key_seen(BtleLogReaderState& state, std::uint64_t now) {
  state.key_seen_at = now;
  for (auto& [report_id, held] : state.held) {
    if (held.state == BtleKeyState::Pending && now - held.time <= kBtlePendingMs) {
      held.state = BtleKeyState::System;
      state.system_keys.insert(held.key);
    }
  }
  state.hint_pending = false;
}

// A Pending key held for kBtlePendingMs becomes Handed and sends its press; report id 0 leaves
// report_id out of these packets.
void tick(BtleLogReaderState& state, std::uint64_t now, BtleLogStep& step) {
  std::vector<std::pair<std::string, bool>> presses;
  for (auto& [report_id, held] : state.held) {
    if (held.state == BtleKeyState::Pending && now - held.time >= kBtlePendingMs) {
      held.state = BtleKeyState::Handed;
      presses.emplace_back(held.key, true);
    }
  }
  append_events(step, btle_report_to_event(state, presses, 0));
  if (state.hint_pending && now - state.hint_pending_since >= kBtleHintDelayMs) {
    state.hint_pending = false;
    state.hint_shown = true;
    state.hint_shown_at = now;
    step.events.emplace_back(BtleKeysHint{});
  }
}

}  // namespace

// Built once on first call; the predicate limits the stream to the two message kinds on_line
// parses.
const std::vector<std::string>& btle_log_stream_arguments() {
  static const std::vector<std::string> kArguments{
      "stream",
      "--style",
      "ndjson",
      "--level",
      "debug",
      "--predicate",
      "subsystem == \"com.apple.bluetooth\" AND (eventMessage BEGINSWITH \"Updated input report\" OR "
      "eventMessage BEGINSWITH \"Dispatching GATT\")"};
  return kArguments;
}

// Handles at most one message, then runs tick and a possible restart. A LineEnd counts only for
// the running generation and schedules a restart after kBtleRestartAfterEndMs.
BtleLogStep btle_log_reader_step(BtleLogReaderState& state, std::optional<BtleLogMessage> message,
                                 std::uint64_t now_ms) {
  BtleLogStep step;
  if (message) {
    if (const auto* line = std::get_if<BtleLogLine>(&*message)) {
      on_line(state, *line, now_ms, step);
    } else if (const auto* end = std::get_if<BtleLogLineEnd>(&*message)) {
      if (state.child_generation == end->generation) {
        kill_child(state, step);
        state.restart_at = now_ms + kBtleRestartAfterEndMs;
      }
    } else if (const auto* target = std::get_if<BtleLogTarget>(&*message)) {
      on_target(state, *target, now_ms, step);
    } else if (std::holds_alternative<BtleLogKeySeen>(*message)) {
      on_key_seen(state, now_ms);
    } else {
      // Any other message, such as the BtleLogStop that pass substitutes on a closed channel,
      // kills the child and returns before tick.
      kill_child(state, step);
      step.stop = true;
      return step;
    }
  }
  tick(state, now_ms, step);
  if (state.restart_at && now_ms >= *state.restart_at && state.target && !state.child_generation) {
    // Hands out a fresh generation and clears restart_at, so the same restart is not requested
    // twice while the child starts.
    step.start_child = state.next_generation++;
    state.restart_at.reset();
  }
  return step;
}

// The earliest of pending-key expiry, hint delay and a restart that step could actually fire;
// nullopt lets pass block until a message arrives.
std::optional<std::uint64_t> btle_log_next_deadline(const BtleLogReaderState& state) {
  std::optional<std::uint64_t> next;
  const auto earliest = [&next](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
  for (const auto& [report_id, held] : state.held) {
    if (held.state == BtleKeyState::Pending) earliest(held.time + kBtlePendingMs);
  }
  if (state.hint_pending) earliest(state.hint_pending_since + kBtleHintDelayMs);
  if (state.restart_at && state.target && !state.child_generation) earliest(*state.restart_at);
  return next;
}

void btle_log_child_started(BtleLogReaderState& state, std::uint64_t generation) {
  state.child_generation = generation;
  state.restart_at.reset();
}

// A failed start is retried after kBtleRestartAfterFailureMs.
void btle_log_child_failed(BtleLogReaderState& state, std::uint64_t now_ms) {
  state.child_generation.reset();
  state.restart_at = now_ms + kBtleRestartAfterFailureMs;
}

std::vector<SourceEvent> btle_report_to_event(const BtleLogReaderState& state,
                                              const std::vector<std::pair<std::string, bool>>& changes,
                                              std::uint8_t report_id) {
  std::vector<SourceEvent> events;
  events.reserve(changes.size());
  for (const auto& [key, down] : changes) {
    RawKeyPacket packet;
    packet.source = "captured";
    packet.transport = "os_hid_ble";
    if (state.target) {
      packet.vendor = state.target->vendor;
      packet.product = state.target->product;
    }
    if (report_id != 0) packet.report_id = report_id;
    // "btle:3:001f" yields "001f", stored as press_hex on a press and as release_hex on a release.
    std::string hex = key.substr(key.rfind(':') + 1);
    (down ? packet.press_hex : packet.release_hex) = std::move(hex);
    events.emplace_back(InputEvent{key, std::move(packet), down});
  }
  return events;
}

// Returns the string value of eventMessage from one JSON object line. A non-string value clears
// it, so only a later string can set it again. Malformed JSON, trailing text or a missing key give
// nullopt.
std::optional<std::string> log_line_event_message(std::string_view line) {
  JsonCursor cursor(line);
  if (!cursor.begin_object()) return std::nullopt;
  std::optional<std::string> message;
  std::string_view key;
  while (cursor.next_member(key)) {
    if (key == "eventMessage") {
      if (cursor.peek() != '"') {
        message.reset();  // a later value of the same key replaces an earlier one
        if (!cursor.skip_value()) return std::nullopt;
        continue;
      }
      std::string text;
      if (!cursor.read_string(text)) return std::nullopt;
      message = std::move(text);
    } else if (!cursor.skip_value()) {
      return std::nullopt;
    }
  }
  if (!cursor.ok() || !cursor.finish()) return std::nullopt;
  return message;
}

// Runs on the reader thread: it waits on the output pipe and the cancel pipe and sends each
// newline-terminated line, with a trailing CR stripped. Invalid UTF-8 ends the stream and discards
// the rest of the buffer.
void read_log_lines(UniqueFd pipe, int cancel_fd, std::uint64_t generation, BtleLogChannel& channel) {
  std::string pending;
  char buffer[kReadBufferBytes];
  bool ended = false;  // end of stream or read error
  while (!ended) {
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ended = true;
      break;
    }
    // Returns without a LineEnd, since a killed child's generation is already forgotten by the
    // state.
    if (fds[1].revents != 0) return;  // the child was killed: nobody waits for this generation
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      // After a read error the partial line is dropped; at end of file it is flushed below.
      if (got < 0) pending.clear();
    } else {
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos;
         start = newline + 1) {
      std::string_view line(pending.data() + start, newline - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!is_valid_utf8(line)) {
        ended = true;
        pending.clear();
        start = 0;
        break;
      }
      if (!channel.send(BtleLogLine{generation, std::string(line)})) return;
    }
    // The unterminated tail stays buffered for the next read.
    pending.erase(0, start);
    if (ended && !pending.empty()) {
      std::string_view line(pending);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (is_valid_utf8(line) && !channel.send(BtleLogLine{generation, std::string(line)})) return;
    }
    // Checked after the erase, so only a single unterminated line can exceed kMaxLineBytes.
    if (pending.size() > kMaxLineBytes) ended = true;
  }
  pipe.reset();
  channel.send(BtleLogLineEnd{generation});
}

// Closing the cancel pipe's write end, held in LogStreamChild.cancel, makes the read end report
// hangup and wakes the reader's poll. Each failure path kills and reaps the child first.
std::expected<LogStreamChild, std::string> start_log_stream_child(const std::string& tool,
                                                                  std::uint64_t generation,
                                                                  std::shared_ptr<BtleLogChannel> channel) {
  auto process = ChildProcess::start_streaming(tool, btle_log_stream_arguments());
  if (!process) return std::unexpected(process.error());
  int cancel[2];
  if (::pipe2(cancel, O_CLOEXEC) != 0) {
    process->kill_and_reap();
    return std::unexpected(std::string("pipe: ") + errno_text(errno));
  }
  UniqueFd cancel_read(cancel[0]);
  LogStreamChild child{std::move(*process), generation, UniqueFd(cancel[1]), {}};
  try {
    child.line_reader = std::thread([pipe = child.process.take_output(), cancel_read = std::move(cancel_read),
                                     generation, channel = std::move(channel)]() mutable {
      pthread_setname_np(pthread_self(), "btle-log-reader");
      read_log_lines(std::move(pipe), cancel_read.get(), generation, *channel);
    });
  } catch (const std::system_error& error) {
    child.process.kill_and_reap();
    return std::unexpected(std::string("thread: ") + error.what());
  }
  return child;
}

// The child is killed so its output ends, then cancel is closed to wake the reader's poll, and
// only then is the reader joined.
void kill_log_stream_child(std::optional<LogStreamChild>& child) {
  if (!child) return;
  child->process.kill_and_reap();
  child->cancel.reset();
  if (child->line_reader.joinable()) child->line_reader.join();
  child.reset();
}

BtleLogReaderLoop::BtleLogReaderLoop(std::shared_ptr<BtleLogChannel> channel, BtleLogSink sink,
                                     BtleLogReaderConfig config, Clock& clock)
    : channel_(std::move(channel)), sink_(std::move(sink)), config_(std::move(config)), clock_(clock) {}

BtleLogReaderLoop::~BtleLogReaderLoop() {
  kill_log_stream_child(child_);
}

// Waits until the next deadline, capped at kBtleReceiveTimeoutMs, or without limit when there is
// none. For example, with a deadline of 1500 and now 1200 it waits 300 ms, or the cap if that is
// smaller. A passed deadline gives a zero wait.
bool BtleLogReaderLoop::pass() {
  std::optional<BtleLogMessage> message;
  if (const auto deadline = btle_log_next_deadline(state_)) {
    const std::uint64_t before = clock_.now_ms();
    const std::uint64_t wait = *deadline > before ? std::min(*deadline - before, kBtleReceiveTimeoutMs) : 0;
    message = channel_->receive_for(std::chrono::milliseconds(wait));
  } else {
    message = channel_->receive();
  }
  if (!message && channel_->closed()) message = BtleLogStop{};
  const std::uint64_t now = clock_.now_ms();
  BtleLogStep step = btle_log_reader_step(state_, std::move(message), now);
  // The old child is killed before any new one is started in the same pass.
  if (step.kill_child) kill_log_stream_child(child_);
  if (step.stop) return false;
  if (step.start_child) {
    auto started = start_log_stream_child(config_.log_tool, *step.start_child, channel_);
    if (started) {
      child_.emplace(std::move(*started));
      btle_log_child_started(state_, *step.start_child);
    } else {
      btle_log_child_failed(state_, now);
    }
  }
  // Events go to the sink on this loop thread, after the child bookkeeping.
  for (BtleLogEvent& event : step.events) sink_(std::move(event));
  return true;
}

void run_btle_log_reader(std::shared_ptr<BtleLogChannel> channel, const BtleLogSink& sink,
                         const BtleLogReaderConfig& config, Clock& clock) {
  BtleLogReaderLoop loop(std::move(channel), sink, config, clock);
  while (loop.pass()) {
  }
}

BtleLogReaderHandle::BtleLogReaderHandle(std::shared_ptr<BtleLogChannel> channel, std::thread thread)
    : channel_(std::move(channel)), thread_(std::move(thread)) {}

// Sends stop and joins the loop thread; if the handle is destroyed on that thread itself, it
// detaches instead, since a thread cannot join itself. The channel is closed last.
BtleLogReaderHandle::~BtleLogReaderHandle() {
  channel_->send(BtleLogStop{});
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  channel_->close();
}

void BtleLogReaderHandle::send_target(BtleLogTarget target) {
  channel_->send(std::move(target));
}

void BtleLogReaderHandle::send_key_seen() {
  channel_->send(BtleLogKeySeen{});
}

// A hint becomes a KeysDropped carrying the remote's vendor and product once a PnP ID has been
// seen, plus a toast. Key events are fed to the engine with no source id, and any change of voice
// capture is broadcast.
void on_btle_log_event(SourceControls& controls, BtleLogEvent event) {
  if (std::holds_alternative<BtleKeysHint>(event)) {
    KeysDropped dropped;
    {
      auto status = lock_ble_voice_status();
      if (status->pnp_seen) dropped = {status->vendor, status->product};
    }
    controls.publisher.publish_ui_events({dropped, ToastNote{std::string(kKeysKeptByMacOs), true}});
    return;
  }
  const SinkStep step = feed_engine(controls, std::nullopt, std::get<SourceEvent>(event));
  if (step.wanted != VoiceCapture::Unchanged) broadcast_voice_capture(controls, step.revision, step.wanted);
  controls.publisher.publish_ui_events(step.reply.notifications);
}

// The thread holds controls by reference, so controls must outlive the returned handle. If the
// thread cannot be created, nullptr is returned.
std::shared_ptr<BtleLogReaderHandle> start_btle_log_reader(SourceControls& controls,
                                                           BtleLogReaderConfig config) {
  auto channel = std::make_shared<BtleLogChannel>();
  std::thread thread;
  try {
    thread = std::thread([&controls, channel, config = std::move(config)] {
      pthread_setname_np(pthread_self(), "btle-log-keys");
      run_btle_log_reader(
          channel, [&controls](BtleLogEvent event) { on_btle_log_event(controls, std::move(event)); }, config,
          controls.clock);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::make_shared<BtleLogReaderHandle>(std::move(channel), std::move(thread));
}

}  // namespace zx
