#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "remote_events/atv_voice_step.hpp"

namespace zx {

// Host side of the Android TV voice-over-BLE protocol for one connected remote. A pure state machine:
// the owner feeds it notifications and a millisecond clock and writes the returned messages to the
// remote's TX characteristic. One session per remote, owned by one thread.

// Host to remote.
inline constexpr uint8_t kAtvGetCaps = 0x0A;
inline constexpr uint8_t kAtvMicOpen = 0x0C;
inline constexpr uint8_t kAtvMicClose = 0x0D;
inline constexpr uint8_t kAtvMicExtend = 0x0E;

// Remote to host, first byte of a control notification.
inline constexpr uint8_t kAtvAudioStop = 0x00;
inline constexpr uint8_t kAtvAudioStart = 0x04;
inline constexpr uint8_t kAtvStartSearch = 0x08;
inline constexpr uint8_t kAtvAudioSync = 0x0A;
inline constexpr uint8_t kAtvGetCapsResp = 0x0B;
inline constexpr uint8_t kAtvMicOpenError = 0x0C;

inline constexpr uint64_t kAtvNever = std::numeric_limits<uint64_t>::max();
inline constexpr uint64_t kAtvDefaultFrameSize = 134;

struct AtvVoiceSession {
  // Re-open after AUDIO_STOP in toggle mode.
  bool reopen_pending = false;
  uint64_t reopen_due_ms = 0;
  uint8_t reopen_tries = 0;
  // Last remote-initiated start or toggle-off; START_SEARCH right after it is an echo of the same press.
  std::optional<uint64_t> recent_start_ms = std::nullopt;
  // When an unanswered re-open was given up or cancelled; a late AUDIO_START then gets closed.
  std::optional<uint64_t> abandoned_open_ms = std::nullopt;
  bool extend_armed = false;
  uint64_t last_extend_ms = 0;
  // Legacy (version 0.x) frame reassembly.
  std::vector<uint8_t> frame_buffer = {};
  uint64_t frame_size = kAtvDefaultFrameSize;
  uint8_t adpcm_step_index = 0;
  uint64_t open_answer_deadline_ms = 0;
  // The time of the last tick; every timed rule uses it.
  uint64_t now_ms = 0;
  std::optional<int16_t> prev_sample = std::nullopt;
  uint32_t sample_rate = 16000;
  std::optional<uint8_t> stream_id = std::nullopt;
  std::optional<uint8_t> pending_close_id = std::nullopt;
  uint8_t version_major = 1;
  uint8_t version_minor = 0;
  uint16_t codecs = 0x0003;
  int16_t adpcm_predictor = 0;
  // Settings of the owner.
  bool mic_allowed = false;
  bool mic_open = false;
  bool toggle_mode = false;
  bool low_nibble_first = false;
  bool awaiting_start = false;
  // The one automatic re-open of this take has been answered.
  bool reopened = false;
  bool clock_started = false;
  uint8_t last_stream_id = 0;
  // Re-open MIC_OPENs that a late AUDIO_START may still answer.
  uint8_t open_requests = 0;
};

// GET_CAPS: version 1.0, codecs ADPCM 8 kHz and 16 kHz.
std::vector<uint8_t> atv_get_caps_message();

// MIC_OPEN for the remote's version; sets the session's sample rate to what the remote will send.
std::vector<uint8_t> atv_mic_open_message(AtvVoiceSession& session, uint8_t mode);

std::vector<uint8_t> build_atv_mic_close(uint8_t stream_id);

// MIC_CLOSE for the known stream of a version 1.0 remote, else nothing; forgets the stream in any case.
std::optional<std::vector<uint8_t>> atv_take_close_message(AtvVoiceSession& session);

AtvVoiceStep atv_set_mic_allowed(AtvVoiceSession& session, bool allowed);
AtvVoiceStep atv_control(AtvVoiceSession& session, std::span<const uint8_t> notification);
AtvVoiceStep atv_audio(AtvVoiceSession& session, std::span<const uint8_t> notification);
AtvVoiceStep atv_tick(AtvVoiceSession& session, uint64_t now_ms);
AtvVoiceStep atv_close_mic(AtvVoiceSession& session);

// Forgets the running take: microphone closed, no start awaited, no re-open pending, no MIC_EXTEND armed,
// no partial frame kept. The stream id and the bookkeeping of abandoned opens are the caller's.
void atv_clear_take(AtvVoiceSession& session);

}  // namespace zx
