/*
 * Implements the Android TV voice session as free functions over one AtvVoiceSession, which holds
 * all the state. atv_control dispatches control notifications by their first byte to the stop,
 * start, search and capabilities handlers. atv_audio decodes audio into little-endian 16-bit PCM,
 * doubling 8 kHz to 16 kHz. atv_tick stores the clock and drives the toggle-mode re-open retries
 * and the periodic MIC_EXTEND, and every timed rule reads now_ms from the last tick. A
 * version_major of 0 selects legacy behaviour: bare opcodes without stream ids, and audio in
 * fixed-size frames that carry their own decoder state.
 */
#include "voice/android_tv_voice_session.hpp"

#include <algorithm>

#include "adpcm/ima_adpcm.hpp"
#include "adpcm/upsample.hpp"

namespace zx {
namespace {

// With ticks landing on each due time, the re-open tries go out 250, 650 and 1050 ms after
// AUDIO_STOP, and atv_tick gives the take up at 1450 ms.
constexpr uint64_t kReopenFirstDelayMs = 250;
constexpr uint64_t kReopenRetryMs = 400;
constexpr uint8_t kReopenMaxTries = 3;
// An AUDIO_START counts as the answer to a re-open MIC_OPEN only up to this long after the latest
// one; consume_open_request drops the count once that time has passed.
constexpr uint64_t kOpenAnswerWindowMs = 2000;
constexpr uint64_t kAbandonedAnswerWindowMs = 1500;
// START_SEARCH is the echo of the same press when it comes less than this after a start.
constexpr uint64_t kSearchEchoMs = 1001;
// MIC_EXTEND period; the first tick that sees an open stream only arms it, so the first extend
// goes out this long after that tick.
constexpr uint64_t kExtendEveryMs = 10000;
constexpr uint8_t kMaxStepIndex = 88;
constexpr uint64_t kMinFrameSize = 20;
constexpr uint64_t kMaxFrameSize = 512;
// Legacy frame header: sequence (2), remote id (1), predictor (2), step index (1).
constexpr size_t kLegacyHeaderSize = 6;

// Saturates at kAtvNever instead of wrapping, so a deadline never comes out smaller than now and
// fires at once.
uint64_t add_sat(uint64_t a, uint64_t b) {
  return a > kAtvNever - b ? kAtvNever : a + b;
}

uint64_t elapsed(uint64_t now, uint64_t since) {
  return now > since ? now - since : 0;
}

uint16_t be16(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}

AtvVoiceStep message_step(std::optional<std::vector<uint8_t>> message) {
  AtvVoiceStep step;
  if (message) step.messages.push_back(std::move(*message));
  return step;
}

void reset_decoder(AtvVoiceSession& s) {
  s.frame_buffer.clear();
  s.adpcm_predictor = 0;
  s.adpcm_step_index = 0;
  s.prev_sample.reset();
}

// A re-open MIC_OPEN that an AUDIO_START may still answer is used up by that start.
bool consume_open_request(AtvVoiceSession& s) {
  if (s.open_requests == 0) return false;
  // Past the deadline every outstanding request is dropped at once, since no later start can
  // answer any of them.
  if (s.now_ms > s.open_answer_deadline_ms) {
    s.open_requests = 0;
    return false;
  }
  --s.open_requests;
  return true;
}

// Decodes one run of ADPCM from the given state, doubles 8 kHz audio to 16 kHz and appends it to out.
void decode_block(AtvVoiceSession& s, std::span<const uint8_t> data, int16_t predictor, uint8_t step_index,
                  std::vector<uint8_t>& out) {
  auto decoded = adpcm::decode_ima_adpcm(data, predictor, step_index, !s.low_nibble_first);
  s.adpcm_predictor = decoded.predictor;
  s.adpcm_step_index = decoded.step_index;
  std::vector<int16_t> samples = std::move(decoded.samples);
  if (s.sample_rate == 8000) {
    // The last output sample is kept in prev_sample and passed to the next call of upsample_2x; 16
    // kHz audio is neither doubled nor tracked.
    samples = adpcm::upsample_2x(samples, s.prev_sample);
    if (!samples.empty()) s.prev_sample = samples.back();
  }
  out.reserve(out.size() + samples.size() * 2);
  for (int16_t sample : samples) {
    const auto u = static_cast<uint16_t>(sample);
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
}

AtvVoiceStep on_audio_stop(AtvVoiceSession& s) {
  s.recent_start_ms.reset();
  // With the microphone already closed, a stop only finishes a toggle-off: a version 1 remote gets
  // the second press's stream closed now, and a legacy remote gets nothing.
  if (!s.mic_open) {
    const auto id = s.pending_close_id;
    s.pending_close_id.reset();
    if (id && s.version_major != 0) return message_step(build_atv_mic_close(*id));
    return {};
  }
  if (s.reopen_pending) return {};
  // reopened is set when a re-open is answered, so a second pause in the same take falls through
  // and ends it.
  if (s.toggle_mode && !s.reopened) {
    // Toggle-mode remotes stop after a pause in speech; open again once per take so the take goes on.
    s.awaiting_start = false;
    AtvVoiceStep step = message_step(atv_take_close_message(s));
    // With ticks running, atv_tick sends the first try later; otherwise MIC_OPEN goes out now as
    // try one, and a kAtvNever due time keeps atv_tick from retrying or giving up.
    if (s.clock_started) {
      s.reopen_due_ms = add_sat(s.now_ms, kReopenFirstDelayMs);
      s.reopen_tries = 0;
    } else {
      step.messages.push_back(atv_mic_open_message(s, 0));
      s.open_requests = 1;
      s.open_answer_deadline_ms = add_sat(s.now_ms, kOpenAnswerWindowMs);
      s.reopen_due_ms = kAtvNever;
      s.reopen_tries = 1;
    }
    s.reopen_pending = true;
    s.extend_armed = false;
    return step;
  }
  AtvVoiceStep step = message_step(atv_take_close_message(s));
  atv_clear_take(s);
  step.voice_change = kVoiceEnds;
  return step;
}

AtvVoiceStep on_audio_start(AtvVoiceSession& s, std::span<const uint8_t> n) {
  const bool described = s.version_major != 0 && n.size() >= 4;
  const std::optional<uint8_t> id = described ? std::optional<uint8_t>(n[3]) : std::nullopt;
  if (id) s.last_stream_id = *id;
  if (!s.mic_allowed) return {};
  if (described) {
    // Codec 1 means 8 kHz and 2 means 16 kHz; any other value keeps the rate set by the last
    // MIC_OPEN.
    if (n[2] == 1) s.sample_rate = 8000;
    if (n[2] == 2) s.sample_rate = 16000;
  }
  if (s.mic_open) {
    if (s.awaiting_start) {
      s.awaiting_start = false;
      s.recent_start_ms.reset();
      reset_decoder(s);
      if (id) s.stream_id = id;
      return {};
    }
    if (s.reopen_pending) {
      // Zero tries means atv_tick has not sent a MIC_OPEN yet, so this start cannot be its answer
      // and is ignored; otherwise it is the answer, and the take goes on with the new stream and
      // no voice change.
      if (s.reopen_tries == 0) return {};
      s.reopen_pending = false;
      consume_open_request(s);
      s.recent_start_ms.reset();
      reset_decoder(s);
      s.stream_id = id;
      s.reopened = true;
      return {};
    }
    if (consume_open_request(s)) {
      // A late answer to a retry: close a stream other than the one in use.
      if (id && s.stream_id != id) return message_step(build_atv_mic_close(*id));
      return {};
    }
    if (s.toggle_mode) {
      // Second press of a toggle-mode remote: the take ends; its new stream is closed at its AUDIO_STOP.
      s.pending_close_id = id;
      AtvVoiceStep step = atv_close_mic(s);
      // Starts the echo window so the START_SEARCH of this same press does not open the microphone
      // again.
      s.recent_start_ms = s.now_ms;
      return step;
    }
    if (id) s.stream_id = id;
    return {};
  }
  // The take has ended but a re-open is still counted: its late stream is closed, not taken as a
  // new take.
  if (consume_open_request(s)) {
    if (id) return message_step(build_atv_mic_close(*id));
    return {};
  }
  // Checked after consume_open_request, so it only catches starts that no counted re-open claims:
  // one 1400 ms after the give-up is closed, one 1600 ms after starts a new take.
  if (id && s.abandoned_open_ms && elapsed(s.now_ms, *s.abandoned_open_ms) <= kAbandonedAnswerWindowMs) {
    s.abandoned_open_ms.reset();
    return message_step(build_atv_mic_close(*id));
  }
  // The remote starts a take by itself.
  s.abandoned_open_ms.reset();
  reset_decoder(s);
  s.mic_open = true;
  s.awaiting_start = false;
  s.reopened = false;
  s.stream_id = id;
  s.pending_close_id.reset();
  s.recent_start_ms = s.now_ms;
  AtvVoiceStep step;
  step.voice_change = kVoiceStarts;
  return step;
}

AtvVoiceStep on_start_search(AtvVoiceSession& s) {
  if (!s.mic_allowed) return {};
  const auto recent = s.recent_start_ms;
  s.recent_start_ms.reset();
  // Example: a start at 3000 ms makes a search at 3900 ms an echo (900 < 1001), but one at 4001 ms
  // is handled.
  if (recent && elapsed(s.now_ms, *recent) < kSearchEchoMs) return {};
  if (s.toggle_mode && s.mic_open) return atv_close_mic(s);
  AtvVoiceStep step = message_step(atv_mic_open_message(s, 0));
  if (!s.mic_open) {
    reset_decoder(s);
    s.mic_open = true;
    s.awaiting_start = true;
    step.voice_change = kVoiceStarts;
  }
  return step;
}

void on_caps_response(AtvVoiceSession& s, std::span<const uint8_t> n) {
  s.version_major = n[1];
  s.version_minor = n[2];
  if (s.version_major != 0) {
    // Version 1 takes byte 3 when it is nonzero, else the low two bits of byte 4; a legacy answer
    // needs 9 bytes for its big-endian codec pair, else the codecs stay as they were.
    s.codecs = n[3] != 0 ? n[3] : static_cast<uint16_t>(n[4] & 0x03);
  } else if (n.size() >= 9) {
    s.codecs = be16(n[3], n[4]);
  }
  const uint64_t frame_size = be16(n[5], n[6]);
  if (frame_size >= kMinFrameSize && frame_size <= kMaxFrameSize) s.frame_size = frame_size;
}

}  // namespace

std::vector<uint8_t> atv_get_caps_message() {
  return {kAtvGetCaps, 0x01, 0x00, 0x00, 0x03, 0x03};
}

std::vector<uint8_t> atv_mic_open_message(AtvVoiceSession& session, uint8_t mode) {
  if (session.version_major == 0) {
    session.sample_rate = 8000;
    return {kAtvMicOpen};
  }
  session.sample_rate = (session.codecs & 0x0002) != 0 ? 16000 : 8000;
  return {kAtvMicOpen, mode};
}

std::vector<uint8_t> build_atv_mic_close(uint8_t stream_id) {
  return {kAtvMicClose, stream_id};
}

std::optional<std::vector<uint8_t>> atv_take_close_message(AtvVoiceSession& session) {
  std::optional<std::vector<uint8_t>> message;
  if (session.version_major != 0 && session.stream_id) message = build_atv_mic_close(*session.stream_id);
  session.stream_id.reset();
  return message;
}

AtvVoiceStep atv_set_mic_allowed(AtvVoiceSession& session, bool allowed) {
  if (allowed == session.mic_allowed) return {};
  session.mic_allowed = allowed;
  if (!allowed && session.mic_open) return atv_close_mic(session);
  return {};
}

void atv_clear_take(AtvVoiceSession& s) {
  s.extend_armed = false;
  s.mic_open = false;
  s.awaiting_start = false;
  s.reopened = false;
  s.reopen_pending = false;
  s.frame_buffer.clear();
}

AtvVoiceStep atv_close_mic(AtvVoiceSession& session) {
  AtvVoiceSession& s = session;
  const bool was_open = s.mic_open;
  const bool was_reopening = s.reopen_pending;
  // A re-open given up after at least one MIC_OPEN records the time, so on_audio_start closes its
  // late answer.
  if (s.reopen_pending && s.reopen_tries > 0) s.abandoned_open_ms = s.now_ms;
  atv_clear_take(s);
  std::optional<std::vector<uint8_t>> message;
  if (s.version_major == 0) {
    message = std::vector<uint8_t>{kAtvMicClose};
  } else if (s.stream_id) {
    message = build_atv_mic_close(*s.stream_id);
  } else if (!was_reopening) {
    message = build_atv_mic_close(s.last_stream_id);
  }
  s.stream_id.reset();
  AtvVoiceStep step = message_step(std::move(message));
  step.voice_change = was_open ? kVoiceEnds : kVoiceUnchanged;
  return step;
}

AtvVoiceStep atv_control(AtvVoiceSession& session, std::span<const uint8_t> notification) {
  if (notification.empty()) return {};
  switch (notification[0]) {
    case kAtvAudioStop:
      return on_audio_stop(session);
    case kAtvAudioStart:
      return on_audio_start(session, notification);
    case kAtvStartSearch:
    case kAtvMicOpenError:
      return on_start_search(session);
    case kAtvAudioSync:
      if (notification.size() >= 7) {
        session.adpcm_predictor = static_cast<int16_t>(be16(notification[4], notification[5]));
        session.adpcm_step_index = std::min(notification[6], kMaxStepIndex);
      }
      return {};
    case kAtvGetCapsResp:
      if (notification.size() >= 7) on_caps_response(session, notification);
      return {};
    default:
      return {};
  }
}

AtvVoiceStep atv_audio(AtvVoiceSession& session, std::span<const uint8_t> notification) {
  AtvVoiceSession& s = session;
  AtvVoiceStep step;
  if (notification.empty() || !s.mic_allowed || !s.mic_open) return step;
  s.awaiting_start = false;
  if (s.version_major != 0) {
    decode_block(s, notification, s.adpcm_predictor, s.adpcm_step_index, step.audio);
    return step;
  }
  // Legacy remotes split fixed-size frames over notifications; each frame carries its own decoder state.
  s.frame_buffer.insert(s.frame_buffer.end(), notification.begin(), notification.end());
  size_t used = 0;
  // Example: with the default 134-byte frame, 200 buffered bytes give one frame of 6 header and
  // 128 ADPCM bytes, and 66 bytes wait for the next notification.
  while (s.frame_size > 0 && s.frame_buffer.size() - used >= s.frame_size) {
    const std::span<const uint8_t> frame(s.frame_buffer.data() + used, s.frame_size);
    used += s.frame_size;
    if (frame.size() <= kLegacyHeaderSize) continue;
    decode_block(s, frame.subspan(kLegacyHeaderSize), static_cast<int16_t>(be16(frame[3], frame[4])),
                 frame[5], step.audio);
  }
  s.frame_buffer.erase(s.frame_buffer.begin(), s.frame_buffer.begin() + static_cast<std::ptrdiff_t>(used));
  return step;
}

AtvVoiceStep atv_tick(AtvVoiceSession& session, uint64_t now_ms) {
  AtvVoiceSession& s = session;
  s.now_ms = now_ms;
  s.clock_started = true;
  AtvVoiceStep step;
  if (s.reopen_pending) {
    if (now_ms < s.reopen_due_ms || !s.mic_open) return step;
    if (s.reopen_tries < kReopenMaxTries) {
      s.reopen_due_ms = add_sat(now_ms, kReopenRetryMs);
      ++s.reopen_tries;
      if (s.open_requests < 255) ++s.open_requests;
      s.open_answer_deadline_ms = add_sat(now_ms, kOpenAnswerWindowMs);
      // Mode bytes 0, 1, 0 for the three tries.
      step.messages.push_back(atv_mic_open_message(s, s.reopen_tries % 2 == 0 ? 1 : 0));
      return step;
    }
    // After the third unanswered try the take ends with no MIC_CLOSE sent, and the time is kept so
    // that a late answer gets closed.
    s.abandoned_open_ms = now_ms;
    atv_clear_take(s);
    s.stream_id.reset();
    step.voice_change = kVoiceEnds;
    return step;
  }
  if (s.stream_id && s.mic_open && s.version_major != 0) {
    if (!s.extend_armed) {
      s.extend_armed = true;
      s.last_extend_ms = now_ms;
    } else if (elapsed(now_ms, s.last_extend_ms) >= kExtendEveryMs) {
      step.messages.push_back({kAtvMicExtend, *s.stream_id});
      s.last_extend_ms = now_ms;
    }
    return step;
  }
  s.extend_armed = false;
  return step;
}

}  // namespace zx
