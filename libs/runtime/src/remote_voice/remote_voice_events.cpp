/*
 * Handles the voice events of the active remote and drives the take functions with them.
 * handle_voice_event dispatches on the event's type. A start goes to voice_start, which may arm or
 * begin a take. Each PCM chunk goes to handle_voice_pcm: delayed hotkey, conditioning, statistics,
 * level, then write or hold back, tail extension and counters. Dropped frames and stream end
 * update the counters and the take. The start, PCM and end paths collect VoiceOutputs in a local
 * list and pass them to apply_voice_outputs only after the take's state has changed.
 */
#include "remote_voice/remote_voice_events.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "backend/platform_backend.hpp"
#include "engine/active_remote.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/input_events.hpp"
#include "engine/press_gesture.hpp"
#include "engine/voice_outputs.hpp"
#include "remote_voice/audio_conditioning.hpp"
#include "util/utf8.hpp"
#include "voice_take/voice_take_messages.hpp"

namespace zx {
namespace {

// Merges the lambdas given to std::visit into one overload set. C++20 aggregate deduction makes a
// deduction guide unnecessary.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Saturating add: the test is written as amount > max - counter so it cannot wrap. A counter
// already near the maximum stays at UINT32_MAX.
void count(std::uint32_t& counter, std::uint32_t amount = 1) {
  counter = amount > std::numeric_limits<std::uint32_t>::max() - counter
                ? std::numeric_limits<std::uint32_t>::max()
                : counter + amount;
}

// A blank or all-whitespace device name counts as no device.
std::optional<std::string> named_device(const std::string& device) {
  const std::string trimmed(trim_white_space(device));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Kept out of line: GCC 12 misreads the move of a text-holding output when the list grows inline.
[[gnu::noinline]] void add_output(VoiceOutputs& outputs, VoiceOutput output) {
  outputs.push_back(std::move(output));
}

// How a chunk ended. HeldBack and Written count as delivered, while Dropped, Overflowed and Failed
// count as lost.
enum class ChunkFate { Dropped, HeldBack, Written, Overflowed, Failed };

// Writes the chunk after flushing what was held back; the feed's progress counts the chunk's length.
ChunkFate write_chunk(VoiceTake& take, std::vector<std::uint8_t>&& processed, std::uint64_t now_ms,
                      const PlatformBackend& backend, VoiceOutputs& outputs) {
  // The take is finished before the error is reported, which closes the virtual microphone feed
  // and releases any held keys. The error carries code 3.
  auto fail = [&](const std::string& error) {
    finish_voice_take(take, backend, outputs);
    add_output(outputs, VoiceError{engine_msg::fill_message(voice_msg::kRemoteAudioWriteFailed, {error}), 3});
    return ChunkFate::Failed;
  };
  // This may end the hold-back and write the held audio first, so earlier audio reaches the
  // microphone before this chunk. A failure there is reported as a write failure.
  if (auto checked = check_ime_recording(take, now_ms, false, backend, outputs); !checked)
    return fail(checked.error());
  if (take.buffer_until_ms) {
    // Still waiting for the speech application: hold the chunk back with the rest.
    take.prebuffer.insert(take.prebuffer.end(), processed.begin(), processed.end());
    return ChunkFate::HeldBack;
  }
  // Raw input of a single byte conditions to nothing, so nothing is written and the chunk still
  // counts as delivered.
  if (processed.empty()) return ChunkFate::HeldBack;
  // Progress is noted before the write, so a write that fails or is not accepted still advances
  // fed_audio_ms.
  note_fed_audio(take, now_ms, processed.size());
  const auto written = backend.write_virtual_mic_pcm(processed);
  if (!written) return fail(written.error());
  // A false result means the backend did not take the chunk; it is then counted as lost rather
  // than treated as an error.
  return *written ? ChunkFate::Written : ChunkFate::Overflowed;
}

}  // namespace

bool voice_output_ready(const EngineState& engine, const std::optional<std::string>& output_device,
                        const PlatformBackend& backend) {
  const Readiness& voice = engine.status.voice;
  // Ready always allows a take. The only other allowed case is Unavailable with VirtualMicMissing,
  // and then only when a named output device passes the backend's readiness check.
  if (voice.state == ReadinessState::Ready) return true;
  if (voice.state != ReadinessState::Unavailable || voice.code != StatusCode::VirtualMicMissing) return false;
  const auto device = named_device(output_device.value_or(""));
  return device && backend.virtual_mic_readiness(device).has_value();
}

VoiceCapture handle_voice_pcm(EngineState& engine, const std::optional<std::string>& source_id,
                              std::span<const std::uint8_t> pcm, std::uint64_t now_ms,
                              const PlatformBackend& backend, UiNotifications& notifications) {
  // Events from another source leave the capture as it is.
  if (!source_matches_voice_remote(engine, source_id)) return VoiceCapture::Unchanged;
  // While suspended or learning, the stream is asked to close and the chunk is not processed.
  if (engine.suspended || engine.learning) return VoiceCapture::Close;
  VoiceTake& take = engine.voice;
  // This is captured before any writing, so the chunk counts toward the take that received it even
  // if this call ends the take.
  const bool counted = take.running();
  if (counted) {
    // Example: previous chunk at 1000 ms and this one at 1040 ms gives 40 ≥ 36, one gap. The first
    // chunk after voice_start has no previous time, so it never counts as a gap.
    if (engine.last_pcm_at_ms && elapsed_ms(now_ms, *engine.last_pcm_at_ms) >= kVoiceGapMs)
      count(engine.take_counters.voice_gaps);
    engine.last_pcm_at_ms = now_ms;
  }

  VoiceOutputs outputs;
  ChunkFate fate = ChunkFate::Dropped;
  // Only chunks of a remote-audio feed are conditioned. press_voice_hotkey_when_due returns true
  // while the delayed press is not yet due; such chunks go to the prebuffer. It returns false only
  // when the press failed and the take was already finished.
  if (!pcm.empty() && take.take_feed == TakeFeed::RemoteAudio &&
      press_voice_hotkey_when_due(take, now_ms, backend, outputs)) {
    std::vector<std::uint8_t> processed = condition_voice_chunk(take, pcm);
    accumulate_take_statistics(take, pcm, processed);
    add_output(outputs, VoiceLevel{compute_voice_level(processed)});
    fate = write_chunk(take, std::move(processed), now_ms, backend, outputs);
  }
  // During the tail, each late chunk can only push the end later, never earlier. The new end is
  // now, plus audio still queued in the feed, plus the prebuffer's length in ms, plus kTailMs.
  if (take.tail_until_ms) {
    const std::uint64_t end =
        saturating_add(saturating_add(saturating_add(now_ms, queued_feed_ms(take, now_ms)),
                                      take.prebuffer.size() / kPcmBytesPerMs),
                       kTailMs);
    take.tail_until_ms = std::max(*take.tail_until_ms, end);
  }
  if (counted) {
    // An empty chunk counts as delivered, so it never adds to chunks_lost.
    const bool delivered = fate == ChunkFate::HeldBack || fate == ChunkFate::Written || pcm.empty();
    count(delivered ? engine.take_counters.chunks_delivered : engine.take_counters.chunks_lost);
  }
  apply_voice_outputs(engine, outputs, now_ms, notifications);
  return VoiceCapture::Unchanged;
}

RemoteVoiceEvents::RemoteVoiceEvents(ChatFocusTarget focus_target) : focus_target_(std::move(focus_target)) {}

VoiceCapture RemoteVoiceEvents::voice_start(EngineState& engine, const std::optional<std::string>& source_id,
                                            std::uint64_t now_ms, const PlatformBackend& backend,
                                            UiNotifications& notifications) {
  if (!source_matches_voice_remote(engine, source_id)) return VoiceCapture::Unchanged;
  VoiceTake& take = engine.voice;
  if (engine.suspended || engine.learning) {
    clear_pending_voice_source(take, source_id);
    return VoiceCapture::Close;
  }
  const Remote* active = engine_active_remote(engine);
  if (active == nullptr) return VoiceCapture::Unchanged;
  // The remote is copied so its settings stay valid even if the engine's remote list changes
  // during the calls below.
  const Remote remote = *active;
  const VoiceConfig& config = remote.voice;
  bool may_start = false;
  if (remote.voice_protocol == VoiceProtocol::Usb04160602) {
    if (config.mic_source != MicSource::Remote) return VoiceCapture::Close;
    // The arm window is inclusive: a start exactly at take_armed_until_ms still counts as armed.
    const bool armed = take.take_state == TakeState::Armed && now_ms <= take.take_armed_until_ms;
    if (!take.running() && !armed) {
      // The receiver opens its stream on its own; the voice key pressed soon after takes it.
      engine.pending_voice_start = source_id.value_or(std::string(kReceiverSourceId));
      engine.pending_voice_start_until_ms = saturating_add(now_ms, kEarlyReceiverStreamWaitMs);
      return VoiceCapture::Unchanged;
    }
  } else {
    // Other protocols need the remote microphone source and a known protocol. A ready voice output
    // lets the stream start a take without a prior key press.
    if (config.mic_source != MicSource::Remote || !remote.voice_protocol) return VoiceCapture::Unchanged;
    may_start = voice_output_ready(engine, config.output_device, backend);
  }
  // Counters and the last chunk time reset only for a fresh take, so a stream that reopens
  // mid-take keeps counting into the same take.
  if (!take.running()) {
    engine.last_pcm_at_ms.reset();
    engine.take_counters = TakeCounters{};
  }
  std::optional<ChatFocusRequest> focus;
  if (focus_target_) focus = focus_target_(engine, config.auto_focus, backend);
  // When may_start is false, start_voice_take proceeds only if the take is armed and still inside
  // its window.
  VoiceStep step = start_voice_take(take, config, now_ms, may_start, source_id, focus, backend);
  apply_voice_outputs(engine, step.events, now_ms, notifications);
  return step.capture;
}

VoiceCapture RemoteVoiceEvents::handle_voice_event(EngineState& engine,
                                                   const std::optional<std::string>& source_id,
                                                   const SourceEvent& event, std::uint64_t now_ms,
                                                   const PlatformBackend& backend,
                                                   UiNotifications& notifications) {
  return std::visit(Overloaded{
                        [&](const VoiceStartEvent&) {
                          return voice_start(engine, source_id, now_ms, backend, notifications);
                        },
                        [&](const VoicePcmEvent& chunk) {
                          return handle_voice_pcm(engine, source_id, chunk.pcm, now_ms, backend,
                                                  notifications);
                        },
                        [&](const DroppedFramesEvent& dropped) {
                          // Dropped frames count only while a take runs and only for the matching
                          // source; the count saturates.
                          if (source_matches_voice_remote(engine, source_id) && engine.voice.running())
                            count(engine.take_counters.dropped_frames, dropped.count);
                          return VoiceCapture::Unchanged;
                        },
                        [&](const VoiceEndEvent&) {
                          if (!source_matches_voice_remote(engine, source_id)) return VoiceCapture::Unchanged;
                          VoiceTake& take = engine.voice;
                          // Stream end clears every arm, toggle and source marker, so the next
                          // start begins fresh. Only a remote-audio take is ended here, and
                          // end_voice_take starts its tail rather than stopping it at once. A take
                          // fed by the computer microphone keeps running.
                          engine.pending_voice_start.reset();
                          take.stream_open = false;
                          take.take_state = TakeState::Idle;
                          take.toggled_on = false;
                          take.requesting_source.reset();
                          take.pending_source.reset();
                          VoiceOutputs outputs;
                          if (take.take_feed == TakeFeed::RemoteAudio)
                            end_voice_take(take, now_ms, backend, outputs);
                          apply_voice_outputs(engine, outputs, now_ms, notifications);
                          return VoiceCapture::Unchanged;
                        },
                        [](const auto&) { return VoiceCapture::Unchanged; },
                    },
                    event);
}

void install_voice_pipeline(EngineHooks& hooks, ChatFocusTarget focus_target) {
  hooks.voice_events = std::make_shared<RemoteVoiceEvents>(std::move(focus_target));
  hooks.voice_take = std::make_shared<PipelineVoiceTake>();
}

}  // namespace zx
