#pragma once

// The steps of one dictation take, run by the engine under its lock on the take record inside the
// engine state (engine/voice_take.hpp). Times are milliseconds on the engine's clock.
//
// The record's fields, by the role they play here:
//   take_state Armed / take_armed_until_ms  a remote take was requested; it lapses at the deadline
//   hotkey_due_at_ms                        the trigger keys are due (after the input switch settled)
//   buffer_until_ms / wait_for_mic_use      audio is held back until then; whether the backend could
//                                           tell if the virtual microphone is in use
//   prebuffer                               processed audio held back meanwhile
//   tail_until_ms                           the take ends once this time has passed
//   requesting_source                       source whose audio start is awaited
//   pending_source                          source whose take was ended before its audio started
//   started_at_ms (= hotkey_pressed_at_ms)  when the trigger keys were, or were to be, pressed
//   take_feed                               computer microphone, remote audio, or no take

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "engine/source_event.hpp"
#include "engine/voice_take.hpp"
#include "model/action.hpp"
#include "model/library.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

inline constexpr std::uint64_t kRemoteTakeRequestMs = 10000;  // a remote take request lapses after this
inline constexpr std::uint64_t kTakeLimitMs = 59999;          // a take running longer is ended by the tick
inline constexpr std::uint64_t kUnknownMicUseHoldMs = 250;    // hold-back when the backend cannot tell
inline constexpr std::uint64_t kKnownMicUseHoldMs = 2500;     // hold-back when it can
inline constexpr std::uint64_t kTailMs = 150;                 // added after the last queued audio
inline constexpr std::uint64_t kPcmBytesPerMs = 32;           // 16 kHz mono 16-bit
inline constexpr std::string_view kAnyDongleSourceId = "ble:dongle";

// Where the chat input should get the keyboard focus before the trigger keys are pressed.
struct ChatFocusRequest {
  std::optional<std::string> application;
  std::optional<UiElementSpec> input;
  bool operator==(const ChatFocusRequest&) const = default;
};

// Result of the voice-key and audio-start steps: the wish for the remote's microphone and the events.
struct VoiceStep {
  VoiceCapture capture = VoiceCapture::Unchanged;
  VoiceOutputs events;
};

// A press or release of the voice key.
VoiceStep start_voice_from_remote(VoiceTake& take, bool pressed, const VoiceConfig& config,
                                  bool remote_voice_capable, bool channel_ready,
                                  const std::optional<std::string>& source_id,
                                  const std::optional<ChatFocusRequest>& focus_request, std::uint64_t now_ms,
                                  const PlatformBackend& backend);

// The remote's voice audio started; `forced` starts a take without a pending request.
VoiceStep start_voice_take(VoiceTake& take, const VoiceConfig& config, std::uint64_t now_ms, bool forced,
                           const std::optional<std::string>& source_id,
                           const std::optional<ChatFocusRequest>& focus_request,
                           const PlatformBackend& backend);

// Whether the source's take was already ended before its audio started (and forgets that it was).
bool clear_pending_voice_source(VoiceTake& take, const std::optional<std::string>& source_id);

// Opens the feed when asked and presses (or schedules) the trigger keys; failure: message and code.
std::expected<void, VoiceError> press_voice_hotkey(VoiceTake& take, bool start_feed,
                                                   const VoiceConfig& config,
                                                   const std::optional<ChatFocusRequest>& focus_request,
                                                   std::uint64_t now_ms, const PlatformBackend& backend);

// Presses the trigger keys once they are due; false when they failed and the take was finished.
bool press_voice_hotkey_when_due(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                                 VoiceOutputs& events);

// Flushes held-back audio into the feed once the speech application listens (or when forced).
std::expected<void, std::string> check_ime_recording(VoiceTake& take, std::uint64_t now_ms, bool force,
                                                     const PlatformBackend& backend, VoiceOutputs& events);

// Ends the take once its queued audio has played.
void end_voice_take(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                    VoiceOutputs& events);

// Ends the take now: statistics, feed closed, trigger keys released.
void finish_voice_take(VoiceTake& take, const PlatformBackend& backend, VoiceOutputs& events);

struct VoiceTakeStop {
  bool stop_capture = false;
  VoiceOutputs events;
};
// Stops any take at once (emergency stop, pause, release of all inputs, a source that ended).
VoiceTakeStop stop_voice_take(VoiceTake& take, const PlatformBackend& backend);

// The timers of a take, in the tick's order: keys when due, the hold-back check, the tail's end, a
// lapsed request and the length limit. True when a take ended in this call.
bool run_voice_take_timers(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                           VoiceOutputs& events);

// Counts `bytes` of audio about to be written into the feed at `now_ms` in the take's fed time.
void note_fed_audio(VoiceTake& take, std::uint64_t now_ms, std::size_t bytes);
// Milliseconds of fed audio the virtual microphone has still to play at `now_ms`.
std::uint64_t queued_feed_ms(const VoiceTake& take, std::uint64_t now_ms);
// A time difference that would be negative counts as 0.
std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t then_ms);

// Level 0..100 of a block of 16-bit little-endian mono samples.
std::uint8_t compute_voice_level(std::span<const std::uint8_t> pcm);

// Fills the engine's take seam with these steps.
class PipelineVoiceTake final : public VoiceTakeOperations {
 public:
  VoiceStopResult stop_voice_take(EngineState& engine, const PlatformBackend& backend) override;
};

}  // namespace zx
