/*
 * Turns the Bluetooth LE voice client's messages into engine input and UI events, and keeps a
 * process-wide log of the remote's voice takes. on_ble_voice_event is the entry point. Identity
 * and PnP ID messages update the shared BLE voice status, re-aim the log reader and may mark
 * matching remotes as Android TV voice. Learned-voice notices and HUD text go straight to the UI.
 * Every other message becomes a SourceEvent fed to the engine, after which voice_take_logger
 * writes take lines to voice.log and the engine's answer and notifications are published.
 * BleVoiceChannelClient only wraps each outgoing command and sends it on its channel.
 */
#include "sources/ble_voice_sink.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "engine/library_change.hpp"
#include "engine/write_guard.hpp"
#include "model/key_ids.hpp"
#include "sources/learned_voice_devices.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// Size cap in bytes (512 KiB) handed to append_log_lines for voice.log.
constexpr std::uint64_t kLogLimitBytes = 524'288;
constexpr std::string_view kLearnedVoiceLine = "learned atv:voice (built-in Bluetooth)";
// How long the learned voice key stays shown as pressed before its release is published.
constexpr std::uint64_t kLearnedKeyPressMs = 150;
// Four placeholders, filled in order by take_stop_reason; counters 120, 2, 0, 1 give "frames=120
// gaps=2 decode_drops=0 output_drops=1".
constexpr std::string_view kStopReason = "frames={} gaps={} decode_drops={} output_drops={}";

// State of the take the remote's events are in. It is read and written only under mutex. After an
// End, state 2 makes the next End report zero counters instead of the finished take's.
struct VoiceTakeLog {
  std::mutex mutex;
  std::uint8_t state = 2;  // 2 no take, 0 open without idle audio, 1 open with idle audio seen
  std::uint64_t start_ms = 0;
  std::uint64_t first_idle_ms = 0;
  std::uint64_t bytes = 0;
  std::uint32_t chunks = 0;
  std::uint32_t idle_chunks = 0;
};

// Function-local static, built on first use and shared by voice_take_logger and the test reset.
VoiceTakeLog& take_log() {
  static VoiceTakeLog log;
  return log;
}

const char* yes_no(bool value) {
  return value ? "true" : "false";
}

// Any alternative not matched here gives nullopt, and on_ble_voice_event then drops the message.
// IdleAudioChunks is reported to the engine as dropped frames with its count.
std::optional<SourceEvent> as_source_event(const BleVoiceMessage& message) {
  using M = BleVoiceMessage;
  return std::visit(
      [](const auto& v) -> std::optional<SourceEvent> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, M::VoiceStart>) return SourceEvent{VoiceStartEvent{}};
        if constexpr (std::is_same_v<T, M::VoicePcm>) return SourceEvent{VoicePcmEvent{v.bytes}};
        if constexpr (std::is_same_v<T, M::IdleAudioChunks>) return SourceEvent{DroppedFramesEvent{v.count}};
        if constexpr (std::is_same_v<T, M::VoiceEnd>) return SourceEvent{VoiceEndEvent{}};
        if constexpr (std::is_same_v<T, M::Status>) return SourceEvent{StatusEvent{v.status}};
        if constexpr (std::is_same_v<T, M::Battery>) return SourceEvent{BatteryEvent{v.level}};
        return std::nullopt;
      },
      message.value);
}

// Sends the log reader its target once the remote's name is known (with its PnP ID when read).
void update_status_and_target(SourceControls& controls, const BleVoiceMessage& message) {
  // Stays default-constructed until both a name and a PnP ID are known, but it is still sent, so
  // every Identity or PnpId message re-aims the reader.
  BtleLogTarget target;
  {
    auto status = lock_ble_voice_status();
    if (const auto* identity = std::get_if<BleVoiceMessage::Identity>(&message.value)) {
      // A cleared name also forgets the PnP ID, so a later remote's name cannot pair with the
      // previous remote's vendor and product.
      if (!identity->name) {
        status->name.reset();
        status->pnp_seen = false;
      } else {
        status->name = identity->name;
      }
    } else if (const auto* pnp = std::get_if<BleVoiceMessage::PnpId>(&message.value)) {
      status->pnp_seen = true;
      status->vendor = pnp->id.vendor;
      status->product = pnp->id.product;
    }
    if (status->name && status->pnp_seen)
      target = BtleLogTarget{status->name, status->vendor, status->product};
  }
  // The handle is copied under the btle_log mutex, and send_target runs after that lock is
  // released.
  std::shared_ptr<BtleLogReader> reader;
  {
    std::lock_guard lock(controls.btle_log.mutex);
    reader = controls.btle_log.handle;
  }
  if (reader) reader->send_target(std::move(target));
}

// A remote configured for this Bluetooth PnP ID (a Bluetooth connection without an address) that names no
// voice protocol speaks Android TV voice: saves "atv_voice" for it and aims the client at the active remote.
void adopt_atv_voice(SourceControls& controls, const BlePnpId& pnp) {
  // The pair is remembered as a voice device even when no remote in the library matches it.
  lock_learned_voice_devices()->insert(UsbIdPair{pnp.vendor, pnp.product});
  UiNotifications notifications;
  {
    auto engine = controls.engine.lock();
    // Edits a copy, so the engine's library changes only if save_library_and_apply succeeds.
    RemoteLibrary copy = engine->library;
    bool changed = false;
    for (Remote& remote : copy.remotes) {
      const auto match = std::ranges::find_if(remote.connections, [&](const Connection& c) {
        return c.transport == ConnectionTransport::Bluetooth && !connection_has_ble_address(c) &&
               c.vendor == pnp.vendor && c.product == pnp.product;
      });
      // A remote that already names a voice protocol is left as is, so a repeated PnP ID changes
      // nothing after the first successful save.
      if (match != remote.connections.end() && !remote.voice_protocol) {
        remote.voice_protocol = VoiceProtocol::AtvVoice;
        changed = true;
      }
    }
    if (changed) {
      // On success the new library's voice target is pushed. On failure ask_to_take_over fills the
      // notifications. Either way they are published only after the engine lock is released.
      auto saved = save_library_and_apply(*engine, std::move(copy), engine_seen(*engine), controls.backend);
      if (saved) {
        notifications = std::move(*saved);
        push_ble_voice_target(engine->library, controls);
      } else {
        ask_to_take_over(saved.error(), notifications);
      }
    }
  }
  controls.publisher.publish_ui_events(notifications);
}

// Why the engine's take stopped, when this reply stopped it: the counters of the newest take record in
// the engine's event log (the engine appends it as the take ends). Called under the engine lock.
std::optional<std::string> take_stop_reason(const EngineState& engine, const EngineReply& reply) {
  // A take counts as stopped by this reply only when the reply carries a VoiceActive notification
  // with active false.
  const bool stopped = std::ranges::any_of(reply.notifications, [](const UiNotification& note) {
    const auto* active = std::get_if<VoiceActive>(&note);
    return active != nullptr && !active->active;
  });
  if (!stopped) return std::nullopt;
  const EngineLogRecord* record = engine.event_log.last_take_record();
  if (record == nullptr || !record->take) return std::nullopt;
  const TakeCounters& counters = *record->take;
  return fill_message(kStopReason,
                      {std::to_string(counters.chunks_delivered), std::to_string(counters.voice_gaps),
                       std::to_string(counters.dropped_frames), std::to_string(counters.chunks_lost)});
}

}  // namespace

void BleVoiceChannelClient::send_voice_capture(bool on) {
  channel_->send({BleVoiceCommand::VoiceCapture{on}});
}

// A UsbIdPair becomes a BlePnpId with first as vendor and second as product. nullopt sends
// WantedRemote with no remote.
void BleVoiceChannelClient::send_wanted_remote(std::optional<UsbIdPair> wanted) {
  std::optional<BlePnpId> remote;
  if (wanted) remote = BlePnpId{wanted->first, wanted->second};
  channel_->send({BleVoiceCommand::WantedRemote{remote}});
}

void BleVoiceChannelClient::send_voice_options(BleVoiceOptions options) {
  channel_->send({BleVoiceCommand::VoiceOptions{options.toggle_mode, options.remote_mic}});
}

void BleVoiceChannelClient::send_enable(bool enable) {
  channel_->send({BleVoiceCommand::Enable{enable}});
}

void voice_take_logger(std::uint64_t event_ms, VoiceTakeLogKind kind, std::size_t audio_length, bool busy,
                       VoiceCapture wanted, const std::optional<std::string>& stop_reason,
                       std::uint64_t take_age_ms) {
  // Lines are collected under the take-log mutex, and the file is written after the lock is
  // released.
  std::vector<std::string> lines;
  {
    auto& log = take_log();
    std::lock_guard lock(log.mutex);
    // Clamps to 0 when the event time lies before the take's start.
    auto since_start = [&] { return event_ms >= log.start_ms ? event_ms - log.start_ms : 0; };
    switch (kind) {
      case VoiceTakeLogKind::Start:
        // The open take's chunk count is logged before Start resets the counters, so an
        // overlapping take stays visible.
        if (log.state != 2)
          lines.push_back("start while previous take open (chunks=" + std::to_string(log.chunks) + ")");
        log.state = 0;
        log.start_ms = event_ms;
        log.bytes = 0;
        log.chunks = 0;
        log.idle_chunks = 0;
        lines.push_back(std::string("ble start busy=") + yes_no(busy));
        break;
      case VoiceTakeLogKind::End: {
        const bool open = log.state != 2;
        log.state = 2;
        // With no open take, "after" is the raw event time and every counter is reported as 0.
        const std::uint64_t after = open ? since_start() : event_ms;
        lines.push_back(
            "ble end after " + std::to_string(after) + " ms chunks=" + std::to_string(open ? log.chunks : 0) +
            " audio_ms=" + std::to_string(open ? log.bytes / 32 : 0) +
            " idle_chunks=" + std::to_string(open ? log.idle_chunks : 0) + " busy=" + yes_no(busy));
        break;
      }
      case VoiceTakeLogKind::Audio:
        // Audio with no open take opens one implicitly, starting at this chunk.
        if (log.state == 2) {
          log.state = 0;
          log.start_ms = event_ms;
          log.chunks = 1;
          log.bytes = audio_length;
          log.idle_chunks = 0;
        } else {
          ++log.chunks;
          log.bytes += audio_length;
        }
        // Not busy means the engine has no take fed or armed. Only the first such chunk of a take
        // moves state from 0 to 1 and logs a line; later ones are only counted.
        if (!busy) {
          ++log.idle_chunks;
          if (log.state == 0) {
            log.state = 1;
            log.first_idle_ms = since_start();
            lines.push_back("audio without a take after " + std::to_string(log.first_idle_ms) +
                            " ms (chunk " + std::to_string(log.chunks) + ")");
          }
        }
        break;
      case VoiceTakeLogKind::Other:
        break;
    }
    const bool open = log.state != 2;
    if (wanted != VoiceCapture::Unchanged)
      lines.push_back(std::string("link command active=") + yes_no(wanted == VoiceCapture::Open) + " at " +
                      std::to_string(open ? since_start() : 0) + " ms");
    // After an End the take is closed, so the engine's own take age is used instead of the log's
    // start time.
    if (stop_reason)
      lines.push_back("take stopped at " + std::to_string(open ? since_start() : take_age_ms) + " ms " +
                      *stop_reason);
  }
  // Nothing is written without lines, and without a data directory the lines are dropped.
  if (lines.empty()) return;
  const auto dir = data_dir_for_logs();
  if (!dir) return;
  const std::string stamp = format_log_time(wall_clock_ms());
  // All lines of one event get the same stamp.
  for (auto& line : lines) line.insert(0, stamp + " ");
  append_log_lines(*dir / "logs" / "voice.log", lines, kLogLimitBytes);
}

void reset_voice_take_log_for_tests() {
  auto& log = take_log();
  std::lock_guard lock(log.mutex);
  log.state = 2;
  log.start_ms = log.first_idle_ms = log.bytes = 0;
  log.chunks = log.idle_chunks = 0;
}

// Identity and PnP ID messages never reach the engine; only messages as_source_event maps are fed.
void on_ble_voice_event(SourceControls& controls, const VoiceSenderCell& cell,
                        const BleVoiceMessage& message) {
  if (std::holds_alternative<BleVoiceMessage::Identity>(message.value) ||
      std::holds_alternative<BleVoiceMessage::PnpId>(message.value)) {
    update_status_and_target(controls, message);
    if (const auto* pnp = std::get_if<BleVoiceMessage::PnpId>(&message.value))
      adopt_atv_voice(controls, pnp->id);
    return;
  }
  if (std::holds_alternative<BleVoiceMessage::LearnedVoiceNotice>(message.value)) {
    // Learned-voice notices are ignored unless system Bluetooth learning is switched on.
    if (!system_bluetooth_learn_flag().load()) return;
    if (controls.learn_log) controls.learn_log(std::string(kLearnedVoiceLine));
    controls.publisher.publish_ui_events({LearnedKey{"atv:voice", true, std::nullopt}});
    controls.clock.sleep_ms(kLearnedKeyPressMs);  // the learn window shows the press before its release
    controls.publisher.publish_ui_events({LearnedKey{"atv:voice", false, std::nullopt}});
    return;
  }
  if (const auto* hud = std::get_if<BleVoiceMessage::HudText>(&message.value)) {
    controls.publisher.publish_ui_events({ToastNote{hud->text, true}});
    return;
  }
  const auto event = as_source_event(message);
  if (!event) return;
  bool busy = false;
  std::uint64_t take_age_ms = 0;
  std::uint64_t event_ms = 0;
  std::optional<std::string> stop_reason;
  const SinkStep step = feed_engine(
      controls, std::string(kBleSystemSourceId), *event, [&](EngineState& engine, EngineReply& reply) {
        event_ms = controls.event_time_ms();
        stop_reason = take_stop_reason(engine, reply);
        const VoiceTake& take = engine.voice;
        // Busy when the take has any feed or is armed, matching the meaning voice_take_logger
        // gives to busy.
        busy = take.take_feed != TakeFeed::None || take.take_state == TakeState::Armed;
        // A start time of 0 is treated as unknown, and the age clamps at 0 if the clock is behind
        // the start.
        if (take.started_at_ms && *take.started_at_ms != 0)
          take_age_ms = event_ms >= *take.started_at_ms ? event_ms - *take.started_at_ms : 0;
      });
  VoiceTakeLogKind kind = VoiceTakeLogKind::Other;
  std::size_t audio_length = 0;
  if (std::holds_alternative<VoiceStartEvent>(*event)) kind = VoiceTakeLogKind::Start;
  if (std::holds_alternative<VoiceEndEvent>(*event)) kind = VoiceTakeLogKind::End;
  if (const auto* pcm = std::get_if<VoicePcmEvent>(&*event)) {
    kind = VoiceTakeLogKind::Audio;
    audio_length = pcm->pcm.size();
  }
  // The take is logged before the engine's answer goes back to the client and before notifications
  // are published.
  voice_take_logger(event_ms, kind, audio_length, busy, step.wanted, stop_reason, take_age_ms);
  answer_own_source(controls, cell, step, VoiceRoute::BleDirect);
  controls.publisher.publish_ui_events(step.reply.notifications);
}

}  // namespace zx
