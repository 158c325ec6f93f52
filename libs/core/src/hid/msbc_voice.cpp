/*
 * Runs voice and keys for an mSBC remote: the microphone control report starts a take or asks to
 * stop it, voice reports feed the mSBC stream while a take is active, and other reports become key
 * events. A stop is never immediate: it only sets stop_pending with a deadline, and the caller
 * polls msbc_voice_should_end and then calls end_msbc_voice to close the take. All times are
 * milliseconds given by the caller.
 */
#include "hid/msbc_voice.hpp"

#include <limits>
#include <string_view>
#include <vector>

#include "hid/input_report_decoder.hpp"
#include "hid/key_event_filter.hpp"

namespace zx {
namespace {

constexpr std::uint8_t kMicStart = 0x01;
constexpr std::uint8_t kMicStop = 0x00;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Only the first stop of a take sets the deadline, so later stops never push it back.
void request_stop(MsbcVoiceState& state, std::uint64_t now_ms) {
  if (!state.active || state.stop_pending) return;
  state.stop_pending = true;
  state.stop_deadline_ms = saturating_add(now_ms, kMsbcStopGraceMs);
}

AtvVoiceStep mic_control(MsbcVoiceState& state, std::span<const std::uint8_t> payload, std::uint64_t now_ms) {
  AtvVoiceStep step;
  if (!state.voice_enabled || payload.empty()) return step;
  if (payload[0] == kMicStart) {
    // A start during a running take with no pending stop is ignored.
    if (state.active && !state.stop_pending) return step;
    // A start while a stop is pending ends the closing take first.
    step.end_first = state.active;
    step.voice_change = kVoiceStarts;
    state.active = true;
    state.stop_pending = false;
    // A new take resets the decoder stream and the times that msbc_voice_should_end reads.
    state.stream.reset();
    state.started_ms = now_ms;
    state.audio_seen = false;
  } else if (payload[0] == kMicStop) {
    request_stop(state, now_ms);
  }
  return step;
}

AtvVoiceStep voice_data(MsbcVoiceState& state, std::uint8_t report_id, std::span<const std::uint8_t> payload,
                        std::uint64_t now_ms) {
  AtvVoiceStep step;
  if (!state.voice_enabled || !state.active) return step;
  // Every voice report counts as audio for the quiet timers, before and whatever its decoding.
  state.audio_seen = true;
  state.last_audio_ms = now_ms;
  msbc::MsbcVoiceChunk chunk = msbc::decode_msbc_voice_report(state.stream, report_id, payload);
  step.audio = std::move(chunk.audio);
  step.dropped_frames = chunk.dropped_frames;
  return step;
}

AtvVoiceStep keys(MsbcVoiceState& state, std::uint8_t report_id, std::span<const std::uint8_t> payload,
                  std::uint64_t now_ms) {
  std::vector<std::uint8_t> report;
  report.reserve(payload.size() + 1);
  if (state.key_map.uses_report_ids) report.push_back(report_id);
  report.insert(report.end(), payload.begin(), payload.end());
  auto events = decode_input_report(state.key_map, report);
  AtvVoiceStep step;
  if (!events) return step;
  for (HidKeyEvent& event : *events) {
    const bool voice_key = event.key_id == std::string_view(kMsbcVoiceKey);
    // Releasing the voice key asks for a stop whether or not the key is passed on; the key itself
    // is held back while voice is enabled.
    if (voice_key && !event.pressed) request_stop(state, now_ms);
    if (!is_keyboard_or_consumer_key(event.key_id) || (voice_key && state.voice_enabled)) continue;
    step.key_events.push_back(std::move(event));
  }
  return step;
}

}  // namespace

AtvVoiceStep decode_msbc_reports(MsbcVoiceState& state, std::uint8_t report_id,
                                 std::span<const std::uint8_t> payload, std::uint64_t now_ms) {
  if (report_id == kMsbcMicControlReport) return mic_control(state, payload, now_ms);
  if (msbc::is_msbc_voice_report(report_id)) return voice_data(state, report_id, payload, now_ms);
  return keys(state, report_id, payload, now_ms);
}

AtvVoiceStep end_msbc_voice(MsbcVoiceState& state) {
  AtvVoiceStep step;
  // Only an active take reports kVoiceEnds, so a repeat call gives an empty step.
  if (state.active) step.voice_change = kVoiceEnds;
  state.stream.drop_packet_buffers();
  state.stop_pending = false;
  state.active = false;
  return step;
}

bool msbc_voice_should_end(const MsbcVoiceState& state, std::uint64_t now_ms) {
  if (!state.active) return false;
  // older_than is false unless now_ms is past since, so a clock at or behind since never counts as
  // quiet.
  const auto older_than = [now_ms](std::uint64_t since, std::uint64_t limit) {
    return now_ms > since && now_ms - since > limit;
  };
  if (state.stop_pending) {
    // With a stop pending, the take ends at once if no audio ever came, after the deadline has
    // passed, or once audio has been quiet longer than kMsbcQuietAfterStopMs.
    return !state.audio_seen || now_ms > state.stop_deadline_ms ||
           older_than(state.last_audio_ms, kMsbcQuietAfterStopMs);
  }
  // Without a stop, an active take ends after more than kMsbcQuietMs of silence, or after more
  // than kMsbcNoAudioMs since its start with no audio at all.
  if (state.audio_seen) return older_than(state.last_audio_ms, kMsbcQuietMs);
  return older_than(state.started_ms, kMsbcNoAudioMs);
}

}  // namespace zx
