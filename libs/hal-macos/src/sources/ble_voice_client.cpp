/*
 * Runs the client side of the voice remote input on one thread: commands arrive over a channel,
 * either from the central's callback (`ble_voice_callback`) or from the rest of the program
 * (capture, options, wanted remote, enable). `BleVoiceClientCore::step` turns each command plus a
 * 50 ms periodic tick into calls on the Android TV voice session held in `stream_`. It writes the
 * messages the session produces to the remote through `zx_ble_voice_write` and returns the events
 * for the sink. Along the way it appends to "ble-system.log" and keeps the last four audio stream
 * ids in a streams file. `run_ble_voice_client` alternates between draining the central's queue
 * and waiting on the channel.
 */
#include "sources/ble_voice_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include "base/file_read.hpp"
#include "base/file_write.hpp"
#include "base/log.hpp"
#include "ble_central/serial_queue.hpp"
#include "model/key_ids.hpp"
#include "sources/ble_voice_central.hpp"
#include "sources/ble_voice_messages.hpp"
#include "util/utf8.hpp"
#include "voice/voice_texts.hpp"

namespace zx {
namespace {

// Passed to `append_log_text` as the size limit for ble-system.log.
constexpr uint64_t kLogLimitBytes = 524'288;
// The periodic part of `step` (status line, client clock, `atv_tick`) runs at most once per 50 ms,
// unless the clock has gone backwards.
constexpr uint64_t kPeriodicMs = 50;
// Both the parsed file and the recorded list keep only the newest four ids, dropping from the
// front.
constexpr std::size_t kMaxStreamIds = 4;
// The file holds four ids; far larger is not ours and reads as none.
constexpr std::size_t kMaxStreamsFileBytes = 1 << 20;

std::string lossy_text(const std::vector<uint8_t>& bytes) {
  return decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Concatenates messages and events in order; `skip` stays set once either side set it.
void append_output(BleStreamOutput& into, BleStreamOutput more) {
  for (auto& m : more.messages) into.messages.push_back(std::move(m));
  for (auto& e : more.events) into.events.push_back(std::move(e));
  into.skip = into.skip || more.skip;
}

// Accepts one optional leading '+' and then one or more hex digits of either case; rejects as soon
// as the running value passes 0xFF, so it never overflows. Examples: "+0a" gives 10, "00ff" gives
// 255, and "100" fails at its third digit (256).
std::optional<uint8_t> parse_hex_byte(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : piece) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// The longest output, "wanted FFFF:FFFF", is 16 characters plus the terminator, so 24 bytes is
// enough; 0x00AB and 0x0102 give "wanted 00AB:0102".
std::string wanted_text(const BlePnpId& id) {
  char text[24];
  std::snprintf(text, sizeof text, "wanted %04X:%04X", id.vendor, id.product);
  return text;
}

struct StateRow {
  StatusCode code;
  std::string_view hint;
  std::optional<std::string_view> toast;
};

// Maps the central state byte of kind 0 to a status, hint and optional toast. Any value other than
// 0, 1 or 2 falls to the default row, including the 3 used for an empty report. State 2 and the
// default give no toast.
StateRow state_row(uint8_t state) {
  switch (state) {
    case 0:
      return {StatusCode::WaitingForDevice, ble_voice_msg::kBluetoothOffHint,
              ble_voice_msg::kBluetoothOffToast};
    case 1:
      return {StatusCode::PermissionMissing, ble_voice_msg::kPermissionHint, ble_voice_msg::kPermissionToast};
    case 2:
      return {StatusCode::VoiceChannelUnavailable, ble_voice_msg::kUnsupportedHint, std::nullopt};
    default:
      return {StatusCode::WaitingForDevice, kBleWaitingForRemoteHint, std::nullopt};
  }
}

}  // namespace

// A window opens with the first audio packet (kind 4). Without `force`, no line is given until
// 1000 ms have passed, and none while the clock reads earlier than the window start. For example,
// a window from 10 000 gives nothing at 10 999 and a line at 11 000. A line resets every counter,
// including the window start.
std::optional<std::string> format_ble_voice_status_line(BleAudioStatistics& stats, uint64_t now_ms,
                                                        bool force) {
  if (!stats.window_start_ms) return std::nullopt;
  if (!force && (now_ms < *stats.window_start_ms || now_ms - *stats.window_start_ms < 1000))
    return std::nullopt;
  if (stats.packets == 0) return std::nullopt;
  std::string line = "audio " + std::to_string(stats.packets) + " notes " + std::to_string(stats.bytes) +
                     " B in take " + std::to_string(stats.open_packets) + " (max_gap " +
                     std::to_string(stats.max_gap_ms) + " ms)";
  stats = BleAudioStatistics{};
  return line;
}

// An unset HOME gives no folder, so logging and the streams file are both skipped.
std::optional<std::filesystem::path> data_dir_for_logs() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / "Library/Application Support/Zentravox";
}

void append_ble_system_log(std::string_view text) {
  const auto dir = data_dir_for_logs();
  if (!dir) return;
  append_log_text(*dir / "logs" / "ble-system.log",
                  format_log_time(wall_clock_ms()) + " " + std::string(text) + "\n", kLogLimitBytes);
}

// Pieces that are not hex bytes are skipped rather than failing the file, and duplicates are kept.
// For example, "0a zz +1 2 3 4" yields 0a 01 02 03 04, trimmed to 01 02 03 04.
std::vector<uint8_t> parse_ble_voice_streams(std::string_view text) {
  std::vector<uint8_t> ids;
  std::istringstream in{std::string(text)};
  std::string piece;
  while (in >> piece)
    if (auto id = parse_hex_byte(piece)) ids.push_back(*id);
  if (ids.size() > kMaxStreamIds) ids.erase(ids.begin(), ids.end() - kMaxStreamIds);
  return ids;
}

// Each id is written through `encode_hex_lower` and joined by single spaces, the form
// `parse_ble_voice_streams` reads back.
std::string format_ble_voice_streams(const std::vector<uint8_t>& ids) {
  std::string text;
  for (uint8_t id : ids) {
    if (!text.empty()) text += ' ';
    text += encode_hex_lower(std::span<const uint8_t>(&id, 1));
  }
  return text;
}

std::vector<uint8_t> read_ble_voice_streams(const std::filesystem::path& file) {
  // A folder, FIFO or device in its place reads as no ids (never an exception, never a blocked thread).
  const auto text = read_regular_file(file, kMaxStreamsFileBytes);
  // An empty result at either level of the nested optional gives no ids.
  if (!text || !*text) return {};
  return parse_ble_voice_streams(**text);
}

// Keeps a list of distinct ids with the most recent last. Repeating the last id changes nothing
// and does not rewrite the file. For example, [1,2,3,4] plus 2 becomes [1,3,4,2], and [1,2,3,4]
// plus 5 becomes [2,3,4,5]. Directory and write failures are ignored.
void record_ble_stream_id(BleVoiceStream& stream, uint8_t id) {
  auto& ids = stream.recent_stream_ids;
  if (!ids.empty() && ids.back() == id) return;
  std::erase(ids, id);
  ids.push_back(id);
  if (ids.size() > kMaxStreamIds) ids.erase(ids.begin(), ids.end() - kMaxStreamIds);
  if (!stream.streams_file) return;
  std::error_code ignored;
  std::filesystem::create_directories(stream.streams_file->parent_path(), ignored);
  // Never blocking: a FIFO in its place would otherwise stop the client thread for good.
  (void)overwrite_regular_file(*stream.streams_file, format_ble_voice_streams(ids));
}

// Called from the central's side. A null context or channel drops the event, and the bytes are
// copied so the event owns them.
void ble_voice_callback(void* context, uint32_t kind, const uint8_t* bytes, std::size_t length) {
  auto* ctx = static_cast<BleVoiceCallbackContext*>(context);
  if (!ctx || !ctx->channel) return;
  BleVoiceCommand::CentralEvent event{kind, {}};
  if (bytes && length) event.bytes.assign(bytes, bytes + length);
  ctx->channel->send(BleVoiceCommand{std::move(event)});  // a closed channel drops it
}

// The order matters: no callback follows the stop, so deleting the context afterwards leaves no
// callback holding it.
void drop_ble_voice_handle(void* handle, BleVoiceCallbackContext* context) {
  zx_ble_voice_stop(handle);
  delete context;
}

BleVoiceClientCore::BleVoiceClientCore(std::shared_ptr<BleVoiceChannel> channel, uint64_t started_ms)
    : channel_(std::move(channel)), started_ms_(started_ms) {
  // Without HOME, `streams_file` stays unset and stream ids are kept only in memory.
  if (auto dir = data_dir_for_logs()) {
    stream_.streams_file = *dir / "ble-voice-streams";
    stream_.recent_stream_ids = read_ble_voice_streams(*stream_.streams_file);
  }
}

BleVoiceClientCore::~BleVoiceClientCore() {
  stop_central();
}

// Does nothing when no central runs, so the destructor and `enable(false)` can both call it.
void BleVoiceClientCore::stop_central() {
  if (!handle_) return;
  drop_ble_voice_handle(handle_, context_);
  handle_ = nullptr;
  context_ = nullptr;
}

// Every outgoing message is logged in hex before it is written.
void BleVoiceClientCore::write_tx(const std::vector<uint8_t>& message) {
  append_ble_system_log("tx " + encode_hex_lower(message));
  zx_ble_voice_write(handle_, message.data(), message.size());
}

void BleVoiceClientCore::write_status_line(uint64_t now_ms, bool force) {
  if (auto line = format_ble_voice_status_line(stats_, now_ms, force)) append_ble_system_log(*line);
}

// Order: handle the command, run the periodic part, then write messages and act on `skip`, but
// only while a central runs; otherwise messages are discarded.
std::vector<BleVoiceMessage> BleVoiceClientCore::step(std::optional<BleVoiceCommand>&& command,
                                                      uint64_t now_ms) {
  BleStreamOutput out = command ? handle(*command, now_ms) : BleStreamOutput{};
  if (!last_periodic_ms_ || now_ms < *last_periodic_ms_ || now_ms - *last_periodic_ms_ >= kPeriodicMs) {
    last_periodic_ms_ = now_ms;
    write_status_line(now_ms, false);
    // Milliseconds since the core started, clamped to 0. With a start of 1000 and a current time
    // of 1075, this gives 75.
    stream_.client_now_ms = now_ms >= started_ms_ ? now_ms - started_ms_ : 0;
    if (stream_.ready)
      append_output(out, ble_stream_events(true, atv_tick(stream_.session, stream_.client_now_ms)));
  }
  if (handle_) {
    for (const auto& message : out.messages) write_tx(message);
    if (out.skip) {
      append_ble_system_log("skipping a remote that is not the wanted one");
      zx_ble_voice_skip(handle_);
    }
  }
  return std::move(out.events);
}

BleStreamOutput BleVoiceClientCore::handle(BleVoiceCommand& command, uint64_t now_ms) {
  if (auto* event = std::get_if<BleVoiceCommand::CentralEvent>(&command.value)) {
    // Events still queued after the central stopped, and kinds above 8, are ignored.
    if (!handle_ || event->kind > 8) return {};
    return central_event(event->kind, event->bytes, now_ms);
  }
  if (auto* capture = std::get_if<BleVoiceCommand::VoiceCapture>(&command.value)) {
    if (!stream_.ready) return {};
    const uint8_t start_search[] = {kAtvStartSearch};
    return ble_stream_events(
        true, capture->open ? atv_control(stream_.session, start_search) : atv_close_mic(stream_.session));
  }
  // Settings go both to the live session and to `stream_`, so the fresh session built at the next
  // ready report gets them too.
  if (auto* options = std::get_if<BleVoiceCommand::VoiceOptions>(&command.value)) {
    stream_.toggle_setting = options->toggle_mode;
    stream_.session.toggle_mode = options->toggle_mode;
    stream_.remote_mic_setting = options->remote_mic;
    BleStreamOutput out =
        ble_stream_events(stream_.ready, atv_set_mic_allowed(stream_.session, options->remote_mic));
    append_output(out, pnp_events(stream_.pnp));
    return out;
  }
  if (auto* wanted = std::get_if<BleVoiceCommand::WantedRemote>(&command.value)) {
    if (logged_wanted_ != wanted->remote) {
      append_ble_system_log(wanted->remote ? wanted_text(*wanted->remote) : std::string("wanted any"));
      logged_wanted_ = wanted->remote;
    }
    stream_.wanted = wanted->remote;
    BleStreamOutput out;
    // Skips only while ready, with a specific remote wanted and a known PnP ID that differs; "any"
    // never skips.
    out.skip = stream_.ready && wanted->remote && stream_.pnp && *stream_.pnp != *wanted->remote;
    return out;
  }
  // Enable is the only alternative left after the four checks above.
  return enable(std::get<BleVoiceCommand::Enable>(command.value).on);
}

// The context is heap-allocated and owned by the core until `stop_central`. On disable, the stop
// messages are written before the central stops so they can reach the remote. They are then
// cleared so `step` does not send them again.
BleStreamOutput BleVoiceClientCore::enable(bool on) {
  if (on == running()) return {};
  if (on) {
    append_ble_system_log("enabled");
    context_ = new BleVoiceCallbackContext{channel_};
    handle_ = zx_ble_voice_start(&ble_voice_callback, context_);
    return {};
  }
  append_ble_system_log("disabled");
  BleStreamOutput out = ble_stream_stop(stream_);
  for (const auto& message : out.messages) write_tx(message);
  out.messages.clear();
  stop_central();
  return out;
}

// Audio keeps arriving while the mic is closed and the remote has not started a stream. Recovery
// waits 1 s after a stop and 3 s between tries, and allows at most 3 tries until AUDIO_START or a
// ready report resets the count. For example, a stop at 5000 gives nothing at 5400, a try at 6200,
// and the next try no earlier than 9200.
void BleVoiceClientCore::stale_stream_recovery(BleStreamOutput& out) {
  auto& s = stream_;
  if (!s.ready || s.session.mic_open || s.remote_started) return;
  if (s.last_stop_ms && s.client_now_ms >= *s.last_stop_ms && s.client_now_ms - *s.last_stop_ms < 1000)
    return;
  if (s.last_recovery_ms && s.client_now_ms >= *s.last_recovery_ms &&
      s.client_now_ms - *s.last_recovery_ms < 3000)
    return;
  if (s.recent_stream_ids.empty() || s.recovery_count >= 3) return;
  ++s.recovery_count;
  s.last_recovery_ms = s.client_now_ms;
  for (uint8_t id : s.recent_stream_ids) out.messages.push_back(build_atv_mic_close(id));
}

BleStreamOutput BleVoiceClientCore::central_event(uint32_t kind, const std::vector<uint8_t>& bytes,
                                                  uint64_t now_ms) {
  auto& s = stream_;
  switch (kind) {
    case 0: {
      // A ready remote is reset on any state report. Status and toast events are only given when
      // the state changes, and a ready report clears the stored state so the next report always
      // gives them.
      const uint8_t state = bytes.empty() ? 3 : bytes[0];
      BleStreamOutput out = s.ready ? ble_stream_reset(s) : BleStreamOutput{};
      if (s.central_state != state) {
        const StateRow row = state_row(state);
        out.events.push_back(
            ble_system_status_event(Readiness::unavailable(row.code, std::string(row.hint))));
        if (row.toast) out.events.push_back({BleVoiceMessage::HudText{std::string(*row.toast)}});
      }
      s.central_state = state;
      return out;
    }
    // The ready text is "identifier\tname". The identifier is everything before the first tab (or
    // the whole text), trimmed and upper-cased. The session is rebuilt from the saved settings,
    // and a capabilities request is the first message sent.
    case 1: {
      const std::string text = lossy_text(bytes);
      append_ble_system_log("ready: " + text);
      s.ready = true;
      s.remote_started = false;
      s.central_state.reset();
      s.last_stop_ms.reset();
      s.last_recovery_ms.reset();
      s.recovery_count = 0;
      s.session = AtvVoiceSession{};
      s.session.mic_allowed = s.remote_mic_setting;
      s.session.toggle_mode = s.toggle_setting;
      s.session.low_nibble_first = s.low_nibble_setting;
      BleStreamOutput out;
      out.messages.push_back(atv_get_caps_message());
      out.events.push_back(ble_system_status_event(Readiness::ready()));
      const std::string_view identifier = trim_white_space(std::string_view(text).substr(0, text.find('\t')));
      if (!identifier.empty()) out.events.push_back({BleVoiceMessage::Identity{ascii_upper(identifier)}});
      return out;
    }
    case 2:
      // Flushes the audio statistics before the reset.
      write_status_line(now_ms, true);
      return ble_stream_reset(s);
    case 3: {
      if (!bytes.empty() && bytes[0] == kAtvAudioStop) write_status_line(now_ms, true);
      append_ble_system_log("ctl " + encode_hex_lower(bytes));
      // An empty control report only forgets the last control code.
      if (bytes.empty()) {
        s.last_control.reset();
        return {};
      }
      const uint8_t code = bytes[0];
      if (code == kAtvAudioStop) {
        s.remote_started = false;
        s.last_stop_ms = s.client_now_ms;
      } else if (code == kAtvAudioStart) {
        s.remote_started = true;
        s.recovery_count = 0;
        // The stream id at byte 3 is recorded only when the session has a nonzero major version
        // and the report has at least 4 bytes.
        if (s.session.version_major != 0 && bytes.size() >= 4) record_ble_stream_id(s, bytes[3]);
      }
      BleStreamOutput out = ble_stream_events(s.ready, atv_control(s.session, bytes));
      // The notice follows AUDIO_START, or a start-search that did not come straight after
      // AUDIO_START.
      if (code == kAtvAudioStart || (code == kAtvStartSearch && s.last_control != kAtvAudioStart))
        out.events.push_back({BleVoiceMessage::LearnedVoiceNotice{}});
      s.last_control = code;
      return out;
    }
    case 4: {
      if (!stats_.window_start_ms) stats_.window_start_ms = now_ms;
      if (stats_.last_audio_ms) {
        // The gap counts as 0 if the clock went backwards.
        const uint64_t gap = now_ms >= *stats_.last_audio_ms ? now_ms - *stats_.last_audio_ms : 0;
        stats_.max_gap_ms = std::max(stats_.max_gap_ms, gap);
      }
      stats_.last_audio_ms = now_ms;
      ++stats_.packets;
      stats_.bytes += bytes.size();
      if (s.session.mic_open) ++stats_.open_packets;
      write_status_line(now_ms, false);
      BleStreamOutput out = ble_stream_events(s.ready, atv_audio(s.session, bytes));
      stale_stream_recovery(out);
      return out;
    }
    case 5: {
      append_ble_system_log("pnp " + encode_hex_lower(bytes));
      std::optional<BlePnpId> pnp;
      // Needs at least 7 bytes with a first byte of 1 or 2. Vendor and product are read
      // little-endian: 02 34 12 78 56 … gives 0x1234:0x5678. Any other input clears the stored PnP
      // ID.
      if (bytes.size() >= 7 && (bytes[0] == 1 || bytes[0] == 2))
        pnp = BlePnpId{static_cast<uint16_t>(bytes[1] | bytes[2] << 8),
                       static_cast<uint16_t>(bytes[3] | bytes[4] << 8)};
      s.pnp = pnp;
      // A mismatch with the wanted remote only asks for a skip and gives no PnP events.
      if (pnp && s.wanted && *s.wanted != *pnp) {
        BleStreamOutput out;
        out.skip = true;
        return out;
      }
      return pnp_events(pnp);
    }
    case 6:
      append_ble_system_log(lossy_text(bytes));
      return {};
    case 7: {
      const std::string text = lossy_text(bytes);
      const std::string model(trim_white_space(text));
      append_ble_system_log("model " + model);
      // A case-insensitive match is kept in the settings, so the session built at the next ready
      // report keeps the nibble order.
      const bool low = ascii_upper(model).find("ARN9") != std::string::npos;
      s.low_nibble_setting = low;
      s.session.low_nibble_first = low;
      return {};
    }
    case 8: {
      // Only levels 1 to 100 are reported; 0 and larger values are ignored.
      if (bytes.empty() || bytes[0] < 1 || bytes[0] > 100) return {};
      append_ble_system_log("battery " + std::to_string(bytes[0]) + "%");
      BleStreamOutput out;
      out.events.push_back({BleVoiceMessage::Battery{bytes[0]}});
      return out;
    }
    default:
      return {};
  }
}

std::shared_ptr<macos_sim::SerialQueue> BleVoiceClientCore::central_queue() const {
  return ble_voice_queue(handle_);
}

// Draining runs the central's due work on this thread, and the wait is cut to its next due time so
// delayed searches start on schedule. When the channel closes, the core's destructor stops the
// central.
void run_ble_voice_client(std::shared_ptr<BleVoiceChannel> channel, BleVoiceSink sink, Clock& clock) {
  BleVoiceClientCore core(channel, clock.now_ms());
  while (!channel->closed()) {
    uint64_t wait_ms = core.wait_ms();
    if (const auto queue = core.central_queue()) {
      queue->drain();  // its callbacks only post to the channel
      if (const auto due = queue->next_due_in_ms()) wait_ms = std::min(wait_ms, *due);
    }
    auto command = channel->receive_for(std::chrono::milliseconds(wait_ms));
    for (const auto& event : core.step(std::move(command), clock.now_ms())) sink(event);
  }
}

void ble_voice_thread_main(std::shared_ptr<BleVoiceChannel> channel, BleVoiceSink sink, Clock& clock) {
  // The sink is moved onto the heap and held there for the whole run.
  auto owned = std::make_unique<BleVoiceSink>(std::move(sink));
  run_ble_voice_client(std::move(channel), *owned, clock);
}

}  // namespace zx
