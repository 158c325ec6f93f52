/*
 * Turns voice session steps and stream state changes into BleStreamOutput values, which hold
 * ordered sink events and byte messages for the remote. ble_stream_events is the core converter.
 * It emits the lost-frame count, then take start and end transitions, then PCM audio, in that
 * order. ble_stream_reset and ble_stream_stop build on it. Reset clears the remote's session and
 * stream record, ends an open take, reports a waiting status and clears the identity. Stop first
 * closes an open mic on a ready remote, then resets and forgets the central state.
 */
#include "voice/system_bluetooth_voice_streams.hpp"

#include <utility>

#include "voice/voice_texts.hpp"

namespace zx {
namespace {

// Always reports the fixed system source over OS HID, with exclusive_keys off.
SourceStatus ble_system_status(Readiness keys, Readiness voice) {
  SourceStatus status;
  status.source_id = kBleSystemSourceId;
  status.transport = SourceTransport::OsHid;
  status.keys = std::move(keys);
  status.voice = std::move(voice);
  status.exclusive_keys = false;
  return status;
}

// Only the events of `more` are carried over; its messages and skip flag are not.
void append_events(BleStreamOutput& out, BleStreamOutput&& more) {
  for (auto& event : more.events) out.events.push_back(std::move(event));
}

}  // namespace

// Example: end_first with kVoiceStarts gives {false, true}, ending the old take before the new one
// starts. kVoiceUnchanged without end_first gives an empty list.
std::vector<bool> stream_transitions(bool end_first, uint8_t voice_change) {
  std::vector<bool> transitions;
  if (end_first) transitions.push_back(false);
  if (voice_change == kVoiceStarts) transitions.push_back(true);
  if (voice_change == kVoiceEnds) transitions.push_back(false);
  return transitions;
}

BleStreamOutput ble_stream_events(bool connected, AtvVoiceStep step) {
  BleStreamOutput out;
  // The order is the dropped-frame count, then the transitions, then the audio, so audio of a new
  // take comes after its VoiceStart.
  if (step.dropped_frames != 0) out.events.push_back({BleVoiceMessage::IdleAudioChunks{step.dropped_frames}});
  for (bool start : stream_transitions(step.end_first, step.voice_change)) {
    if (start) {
      out.events.push_back({BleVoiceMessage::VoiceStart{}});
    } else {
      out.events.push_back({BleVoiceMessage::VoiceEnd{}});
    }
  }
  if (!step.audio.empty()) out.events.push_back({BleVoiceMessage::VoicePcm{std::move(step.audio)}});
  // Reset passes false here, so step messages never go to a remote that is gone.
  if (connected) out.messages = std::move(step.messages);
  return out;
}

BleStreamOutput pnp_events(std::optional<BlePnpId> pnp) {
  BleStreamOutput out;
  if (pnp) out.events.push_back({BleVoiceMessage::PnpId{*pnp}});
  return out;
}

BleVoiceMessage ble_system_status_event(Readiness voice) {
  // Example: a Ready voice makes keys not applicable; any other voice state makes keys wait for
  // the device with an empty hint.
  Readiness keys = voice.state == ReadinessState::Ready
                       ? Readiness::not_applicable()
                       : Readiness::unavailable(StatusCode::WaitingForDevice, std::string());
  return {BleVoiceMessage::Status{ble_system_status(std::move(keys), std::move(voice))}};
}

BleStreamOutput ble_stream_reset(BleVoiceStream& stream) {
  // A stream that is not ready yields empty output and is left untouched, so a second reset does
  // nothing. recent_stream_ids, wanted, the settings and the timers survive every reset.
  if (!stream.ready) return {};
  AtvVoiceSession& s = stream.session;
  // This is read before the session is cleared, so the VoiceEnd below matches the take that was
  // actually running.
  const bool was_open = s.mic_open;
  s.pending_close_id.reset();
  s.abandoned_open_ms.reset();
  s.open_requests = 0;
  atv_clear_take(s);
  s.stream_id.reset();
  stream.ready = false;
  stream.remote_started = false;
  stream.pnp.reset();
  stream.last_control.reset();
  stream.low_nibble_setting = false;

  AtvVoiceStep step;
  step.voice_change = was_open ? kVoiceEnds : kVoiceUnchanged;
  BleStreamOutput out = ble_stream_events(false, std::move(step));
  out.events.push_back(ble_system_status_event(
      Readiness::unavailable(StatusCode::WaitingForDevice, kBleWaitingForRemoteHint)));
  // The Identity event with no name tells the sink that the remote is gone.
  out.events.push_back({BleVoiceMessage::Identity{std::nullopt}});
  return out;
}

BleStreamOutput ble_stream_stop(BleVoiceStream& stream) {
  BleStreamOutput out;
  // Only a ready remote with an open mic gets the close, and its messages go out because connected
  // is true here.
  if (stream.ready && stream.session.mic_open) out = ble_stream_events(true, atv_close_mic(stream.session));
  append_events(out, ble_stream_reset(stream));
  // Clearing this means the next central state is not suppressed as a repeat of the old one.
  stream.central_state.reset();
  // This is pushed after the reset's status, so it is the last status event: keys are waiting and
  // voice is not applicable.
  out.events.push_back({BleVoiceMessage::Status{ble_system_status(
      Readiness::unavailable(StatusCode::WaitingForDevice, std::string()), Readiness::not_applicable())}});
  return out;
}

}  // namespace zx
