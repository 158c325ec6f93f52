/*
 * Runs one voice take through its life in the VoiceTake record. A voice-key press or release
 * enters through start_voice_from_remote, and an opened remote stream through start_voice_take.
 * press_voice_hotkey sets up the take, opens the virtual microphone feed for remote audio, and
 * presses the trigger keys at once or after the feed settles. Audio is held in the prebuffer until
 * check_ime_recording releases it. end_voice_take starts a tail for remote audio, and
 * run_voice_take_timers finishes the take when the tail, arm window or take limit runs out.
 * finish_voice_take tears down: it closes the feed, releases keys, stores statistics and emits
 * VoiceStopped.
 */
#include "voice_take/voice_take.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "backend/platform_backend.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/press_gesture.hpp"
#include "util/utf8.hpp"
#include "voice_take/voice_take_messages.hpp"

namespace zx {
namespace {

std::string fill(std::string_view message, std::string_view detail) {
  return engine_msg::fill_message(message, {detail});
}

// Outputs are built in place in their list (emplace with the alternative's type): no temporary variant is
// moved in, which also leaves GCC's flow analysis nothing to misread at -O2.

// The configured output device, or none when blank.
std::optional<std::string> output_device(const VoiceConfig& config) {
  const std::string trimmed(trim_white_space(config.output_device));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Armed means the key was pressed and the take now waits for the remote's stream to open.
bool waiting_for_remote(const VoiceTake& take) {
  return take.take_state == TakeState::Armed;
}

// The state always returns to Idle, whatever it was before.
void stop_waiting(VoiceTake& take) {
  take.take_state = TakeState::Idle;
  take.requesting_source.reset();
}

void reset_statistics(VoiceTake& take) {
  take.sample_count = 0;
  take.raw_sum = 0;
  take.raw_square_sum = 0.0;
  take.processed_square_sum = 0.0;
  take.clipped_count = 0;
  take.peak = 0;
}

// Also clears the tail, so a take that is finished or restarted has no pending end time.
void reset_feed_progress(VoiceTake& take) {
  take.prebuffer.clear();
  take.fed_since_ms.reset();
  take.fed_audio_ms = 0;
  take.tail_until_ms.reset();
}

// The caller must pass n > 0. Example: square_sum 4,000,000 over n = 100 gives 200. The clamp to
// 32768 covers a full-scale negative signal.
std::uint16_t rounded_rms(double square_sum, std::uint64_t n) {
  const double rms = std::round(std::sqrt(square_sum / static_cast<double>(n)));
  return static_cast<std::uint16_t>(std::clamp(rms, 0.0, 32768.0));
}

// Hold presses the combo down and keeps it down, Toggle taps it, and Manual presses nothing and
// reports success.
BackendStatus press_trigger_keys(const VoiceTake& take, const PlatformBackend& backend) {
  switch (take.trigger_mode) {
    case TriggerMode::Hold:
      return backend.hold_key_combo(take.trigger_keys, true);
    case TriggerMode::Toggle:
      return backend.press_key_combo(take.trigger_keys);
    case TriggerMode::Manual:
      break;
  }
  return {};
}

// Toggle taps the same combo again to switch recording off, while Hold lifts the held keys.
BackendStatus release_trigger_keys(const VoiceTake& take, const PlatformBackend& backend) {
  switch (take.trigger_mode) {
    case TriggerMode::Hold:
      return backend.hold_key_combo(take.trigger_keys, false);
    case TriggerMode::Toggle:
      return backend.press_key_combo(take.trigger_keys);
    case TriggerMode::Manual:
      break;
  }
  return {};
}

// Audio is held back from `base_ms`: briefly when the backend cannot tell whether the speech
// application records from the virtual microphone, longer when it can (it may say so earlier).
void schedule_hold_back(VoiceTake& take, std::uint64_t base_ms, const PlatformBackend& backend) {
  const std::optional<bool> in_use = backend.virtual_mic_in_use();
  // wait_for_mic_use records whether the backend can report microphone use, which
  // check_ime_recording later relies on to release early.
  take.wait_for_mic_use = in_use.has_value();
  take.buffer_until_ms = saturating_add(base_ms, in_use ? kKnownMicUseHoldMs : kUnknownMicUseHoldMs);
}

// A take with no recorded start reads as starting at 0.
std::uint64_t take_started_at(const VoiceTake& take) {
  return take.started_at_ms.value_or(0);
}

}  // namespace

// `pressed` is the voice key's state. In Toggle mode a release does nothing and each press flips
// toggled_on: the first press starts, the second stops. Otherwise the press starts and the release
// stops.
VoiceStep start_voice_from_remote(VoiceTake& take, bool pressed, const VoiceConfig& config,
                                  bool remote_voice_capable, bool channel_ready,
                                  const std::optional<std::string>& source_id,
                                  const std::optional<ChatFocusRequest>& focus_request, std::uint64_t now_ms,
                                  const PlatformBackend& backend) {
  VoiceStep step;
  if (config.mic_source == MicSource::Disabled) return step;
  bool start = pressed;
  if (config.record_mode == RecordMode::Toggle) {
    if (!pressed) return step;
    start = !take.toggled_on;
    take.toggled_on = !take.toggled_on;
  }
  const bool remote_path = remote_voice_capable && config.mic_source == MicSource::Remote;

  if (start) {
    take.pending_source.reset();
    // A take still in its tail is finished first, so a new press ends it cleanly. A take that is
    // still running afterwards, such as one fed by the computer microphone, makes the press do
    // nothing.
    if (take.tail_until_ms) finish_voice_take(take, backend, step.events);
    if (take.running()) return step;
    if (remote_path && !channel_ready) {
      take.toggled_on = false;
      step.events.emplace_back(std::in_place_type<VoiceError>, std::string(voice_msg::kChannelNotReady), 0);
      return step;
    }
    // On the remote path no key is pressed yet. The take is armed for kRemoteTakeRequestMs and the
    // capture is asked to open; start_voice_take continues when the stream starts.
    if (remote_path) {
      if (auto ready = backend.virtual_mic_readiness(output_device(config)); !ready) {
        take.toggled_on = false;
        step.events.emplace_back(std::in_place_type<VoiceError>, ready.error(), 1);
        return step;
      }
      take.take_state = TakeState::Armed;
      take.take_armed_until_ms = saturating_add(now_ms, kRemoteTakeRequestMs);
      take.requesting_source = source_id;
      step.capture = VoiceCapture::Open;
      return step;
    }
    // The computer-microphone path presses the hotkey at once, with no virtual microphone feed.
    if (auto pressed_keys = press_voice_hotkey(take, false, config, focus_request, now_ms, backend);
        pressed_keys) {
      step.events.emplace_back(std::in_place_type<VoiceStarted>, false);
    } else {
      take.toggled_on = false;
      step.events.push_back(std::move(pressed_keys.error()));
    }
    return step;
  }

  take.toggled_on = false;
  const bool was_waiting = waiting_for_remote(take);
  std::optional<std::string> awaited = std::move(take.requesting_source);
  stop_waiting(take);
  // If the stream never started, its source is kept as pending_source so that the stream's late
  // start is refused by clear_pending_voice_source. The take is ended and the capture closed.
  if (was_waiting) {
    take.pending_source = awaited ? std::move(awaited) : source_id;
    end_voice_take(take, now_ms, backend, step.events);
    step.capture = VoiceCapture::Close;
  } else if (remote_path || take.take_feed == TakeFeed::RemoteAudio) {
    end_voice_take(take, now_ms, backend, step.events);
    step.capture = VoiceCapture::Close;
  } else {
    finish_voice_take(take, backend, step.events);
  }
  return step;
}

VoiceStep start_voice_take(VoiceTake& take, const VoiceConfig& config, std::uint64_t now_ms, bool forced,
                           const std::optional<std::string>& source_id,
                           const std::optional<ChatFocusRequest>& focus_request,
                           const PlatformBackend& backend) {
  VoiceStep step;
  if (config.mic_source != MicSource::Remote) return step;
  // A matching pending source belongs to a take that was already stopped, so this stream is closed
  // instead of starting a take.
  if (clear_pending_voice_source(take, source_id)) {
    stop_waiting(take);
    step.capture = VoiceCapture::Close;
    return step;
  }
  // Unless forced, the start must arrive inside the arm window. Example: armed until 5000 ms, a
  // start at 5001 ms is ignored.
  if (!forced && (!waiting_for_remote(take) || now_ms > take.take_armed_until_ms)) return step;
  stop_waiting(take);
  if (take.tail_until_ms) finish_voice_take(take, backend, step.events);
  if (take.running()) return step;
  // Readiness is checked again because time has passed since the key press was accepted.
  if (auto ready = backend.virtual_mic_readiness(output_device(config)); !ready) {
    take.toggled_on = false;
    step.events.emplace_back(std::in_place_type<VoiceError>, ready.error(), 1);
    step.capture = VoiceCapture::Close;
    return step;
  }
  if (auto pressed = press_voice_hotkey(take, true, config, focus_request, now_ms, backend); !pressed) {
    take.toggled_on = false;
    step.events.push_back(std::move(pressed.error()));
    step.capture = VoiceCapture::Close;
    return step;
  }
  step.events.emplace_back(std::in_place_type<VoiceStarted>, true);
  return step;
}

bool clear_pending_voice_source(VoiceTake& take, const std::optional<std::string>& source_id) {
  if (!take.pending_source) return false;
  // A match is: no source id at all, the same id, or a pending any-dongle marker with a source
  // starting with the BLE prefix. A match consumes the marker, so only one start is refused.
  const bool matches =
      !source_id || *source_id == *take.pending_source ||
      (*take.pending_source == kAnyDongleSourceId && source_id->starts_with(kBleSourcePrefix));
  if (matches) take.pending_source.reset();
  return matches;
}

std::expected<void, VoiceError> press_voice_hotkey(VoiceTake& take, bool start_feed,
                                                   const VoiceConfig& config,
                                                   const std::optional<ChatFocusRequest>& focus_request,
                                                   std::uint64_t now_ms, const PlatformBackend& backend) {
  // Focus comes first, so the chat input is focused before recording starts. If opening the feed
  // fails, the take is left untouched and the error carries code 1.
  if (focus_request) backend.focus_chat_input_now(focus_request->application, focus_request->input);
  if (start_feed) {
    if (auto opened = backend.open_virtual_mic_feed_on(config.input_routing == InputRouting::Auto,
                                                       output_device(config), 0.0f);
        !opened) {
      return std::unexpected(VoiceError{opened.error(), 1});
    }
  }
  // The whole take is reinitialised here, including the cleared DC filter state so its first
  // sample primes the filter again.
  take.take_feed = start_feed ? TakeFeed::RemoteAudio : TakeFeed::ComputerMic;
  take.started_at_ms = now_ms;
  take.hotkey_pressed_at_ms = now_ms;
  take.trigger_keys = config.trigger_keys;
  take.trigger_mode = config.trigger_mode;
  take.gain_db = config.gain_db;
  reset_statistics(take);
  take.dc_prev_in = 0.0f;
  take.dc_prev_out = 0.0f;
  take.dc_primed = false;
  take.hotkey_due_at_ms.reset();
  take.buffer_until_ms.reset();
  take.wait_for_mic_use = false;

  const bool holds_back = start_feed && take.trigger_mode != TriggerMode::Manual;
  if (holds_back) {
    // The speech application must not start listening before the default input has switched.
    const std::uint64_t settle_ms = backend.virtual_mic_feed_state();
    // A positive settle time postpones the trigger keys, and the hold-back is counted from that
    // delayed press. Example: now 1000 ms with settle 300 ms gives hotkey due at 1300 ms and
    // hold-back from 1300 ms.
    if (settle_ms > 0) {
      take.keys_pressed = false;
      take.hotkey_due_at_ms = saturating_add(now_ms, settle_ms);
      reset_feed_progress(take);
      schedule_hold_back(take, saturating_add(now_ms, settle_ms), backend);
      return {};
    }
  }
  // If the keys fail, the feed just opened is closed again, and any close error is appended to the
  // message. The error carries code 5.
  if (auto pressed = press_trigger_keys(take, backend); !pressed) {
    std::string message = fill(voice_msg::kHotkeyFailed, pressed.error());
    if (start_feed) {
      if (auto closed = backend.close_virtual_mic_feed(); !closed)
        message += fill(voice_msg::kRestoreAlsoFailed, closed.error());
    }
    take.take_feed = TakeFeed::None;
    return std::unexpected(VoiceError{std::move(message), 5});
  }
  // Manual mode pressed no keys, so finish_voice_take will not try to release any.
  take.keys_pressed = take.trigger_mode != TriggerMode::Manual;
  reset_feed_progress(take);
  if (holds_back) schedule_hold_back(take, now_ms, backend);
  return {};
}

// Returns true when nothing is due or the delayed press succeeded. It returns false only after a
// failed press, and the take is already finished by then.
bool press_voice_hotkey_when_due(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                                 VoiceOutputs& events) {
  if (!take.hotkey_due_at_ms || now_ms < *take.hotkey_due_at_ms) return true;
  take.hotkey_due_at_ms.reset();
  if (auto pressed = press_trigger_keys(take, backend); !pressed) {
    take.toggled_on = false;
    finish_voice_take(take, backend, events);
    events.emplace_back(std::in_place_type<VoiceError>, fill(voice_msg::kHotkeyFailed, pressed.error()), 5);
    return false;
  }
  take.keys_pressed = take.trigger_mode != TriggerMode::Manual;
  return true;
}

std::expected<void, std::string> check_ime_recording(VoiceTake& take, std::uint64_t now_ms, bool force,
                                                     const PlatformBackend& backend, VoiceOutputs& events) {
  if (!take.buffer_until_ms) return {};
  if (!force) {
    // Without force: keep holding while the delayed hotkey is pending. Before the deadline,
    // release early only when waiting on microphone use and either the backend reports use, or it
    // can no longer tell and kUnknownMicUseHoldMs has passed since the start.
    if (take.hotkey_due_at_ms) return {};
    if (now_ms < *take.buffer_until_ms) {
      if (!take.wait_for_mic_use) return {};
      const std::optional<bool> in_use = backend.virtual_mic_in_use();
      const bool early =
          in_use ? *in_use : now_ms >= saturating_add(take_started_at(take), kUnknownMicUseHoldMs);
      if (!early) return {};
    } else if (take.wait_for_mic_use) {
      // Comparing with false makes an unknown answer give no notice; only a definite "not in use"
      // does.
      if (backend.virtual_mic_in_use() == false)
        events.emplace_back(std::in_place_type<VoiceNotice>,
                            std::string(voice_msg::kNotRecordingFromVirtualMic));
    }
  }
  take.buffer_until_ms.reset();
  take.wait_for_mic_use = false;
  // The held audio is taken out before writing, so it is written once as one block even if the
  // write fails.
  const std::vector<std::uint8_t> held = std::exchange(take.prebuffer, {});
  if (held.empty()) return {};
  note_fed_audio(take, now_ms, held.size());
  if (auto written = backend.write_virtual_mic_pcm(held); !written) return std::unexpected(written.error());
  return {};
}

void end_voice_take(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                    VoiceOutputs& events) {
  // A take that is not remote audio finishes at once, unless it is already in a tail.
  if (take.take_feed != TakeFeed::RemoteAudio) {
    if (!take.tail_until_ms) finish_voice_take(take, backend, events);
    return;
  }
  // A second end during the tail changes nothing.
  if (take.tail_until_ms) return;
  // If the delayed keys were never pressed, the speech application never started, so the take
  // finishes immediately.
  if (take.hotkey_due_at_ms && !take.keys_pressed) {
    finish_voice_take(take, backend, events);
    return;
  }
  if (!check_ime_recording(take, now_ms, true, backend, events)) {
    finish_voice_take(take, backend, events);
    return;
  }
  // Example: now 10000 ms with 200 ms still queued and an empty prebuffer gives a tail end of
  // 10200 ms plus kTailMs.
  take.tail_until_ms =
      saturating_add(saturating_add(saturating_add(now_ms, take.prebuffer.size() / kPcmBytesPerMs),
                                    queued_feed_ms(take, now_ms)),
                     kTailMs);
}

void finish_voice_take(VoiceTake& take, const PlatformBackend& backend, VoiceOutputs& events) {
  // Timers and the feed are cleared before anything else, so a second call finds TakeFeed::None
  // and emits no events.
  take.hotkey_due_at_ms.reset();
  take.buffer_until_ms.reset();
  take.wait_for_mic_use = false;
  reset_feed_progress(take);
  const TakeFeed old = std::exchange(take.take_feed, TakeFeed::None);
  if (old == TakeFeed::None) return;
  if (old == TakeFeed::RemoteAudio) {
    const std::uint64_t n = take.sample_count;
    if (n > 0) {
      // Takes with no samples get their last statistics cleared. The integer division gives the
      // raw mean: for example a raw_sum of -480 over 160 samples gives -3.
      take.last_stats = VoiceTakeStats{n,
                                       take.clipped_count,
                                       static_cast<std::int32_t>(take.raw_sum / static_cast<std::int64_t>(n)),
                                       rounded_rms(take.raw_square_sum, n),
                                       rounded_rms(take.processed_square_sum, n),
                                       take.peak};
    } else {
      take.last_stats.reset();
    }
    reset_statistics(take);
    if (auto closed = backend.close_virtual_mic_feed(); !closed)
      events.emplace_back(std::in_place_type<VoiceError>, closed.error(), 1);
  }
  // Keys are released only if this take pressed them. A failed release is reported with code 5 but
  // still clears the flag.
  if (take.keys_pressed) {
    if (auto released = release_trigger_keys(take, backend); !released)
      events.emplace_back(std::in_place_type<VoiceError>,
                          fill(voice_msg::kHotkeyReleaseFailed, released.error()), 5);
    take.keys_pressed = false;
  }
  events.emplace_back(std::in_place_type<VoiceStopped>);
}

VoiceTakeStop stop_voice_take(VoiceTake& take, const PlatformBackend& backend) {
  VoiceTakeStop stop;
  // For an armed take whose stream has not yet started, the awaited source, or the any-dongle
  // marker, is kept so that the later stream start is refused. Otherwise the capture is stopped
  // only if the take fed remote audio.
  const bool was_waiting = waiting_for_remote(take);
  take.toggled_on = false;
  std::optional<std::string> awaited = std::move(take.requesting_source);
  stop_waiting(take);
  if (was_waiting) {
    take.pending_source = awaited ? std::move(*awaited) : std::string(kAnyDongleSourceId);
    finish_voice_take(take, backend, stop.events);
    stop.stop_capture = true;
    return stop;
  }
  const bool had_feed = take.take_feed == TakeFeed::RemoteAudio;
  finish_voice_take(take, backend, stop.events);
  stop.stop_capture = had_feed;
  return stop;
}

// Runs periodically and returns true only when this call ended a running take. It handles the
// delayed hotkey and the hold-back release first, then tail expiry. Without an expired tail, it
// checks arm-window expiry and the take limit.
bool run_voice_take_timers(VoiceTake& take, std::uint64_t now_ms, const PlatformBackend& backend,
                           VoiceOutputs& events) {
  const bool was_running = take.running();
  if (press_voice_hotkey_when_due(take, now_ms, backend, events)) {
    if (!check_ime_recording(take, now_ms, false, backend, events)) finish_voice_take(take, backend, events);
  }
  if (take.tail_until_ms && now_ms >= *take.tail_until_ms) {
    finish_voice_take(take, backend, events);
  } else {
    if (waiting_for_remote(take) && now_ms > take.take_armed_until_ms) {
      stop_waiting(take);
      take.toggled_on = false;
    }
    if (take.running() && elapsed_ms(now_ms, take_started_at(take)) > kTakeLimitMs) {
      finish_voice_take(take, backend, events);
      events.emplace_back(std::in_place_type<VoiceLimitReached>);
    }
  }
  return was_running && !take.running();
}

// fed_audio_ms measures how far written audio runs ahead of the clock since the first write. Each
// later write first raises it to the elapsed time, so pauses between chunks do not count as
// queued, and then adds the chunk's length.
void note_fed_audio(VoiceTake& take, std::uint64_t now_ms, std::size_t bytes) {
  if (!take.fed_since_ms) {
    take.fed_since_ms = now_ms;
  } else {
    take.fed_audio_ms = std::max(take.fed_audio_ms, elapsed_ms(now_ms, *take.fed_since_ms));
  }
  take.fed_audio_ms = saturating_add(take.fed_audio_ms, bytes / kPcmBytesPerMs);
}

std::uint64_t queued_feed_ms(const VoiceTake& take, std::uint64_t now_ms) {
  // Audio written but not yet played, floored at 0. Example: 1200 ms fed with 1000 ms elapsed
  // gives 200 ms.
  return take.fed_since_ms ? elapsed_ms(take.fed_audio_ms, elapsed_ms(now_ms, *take.fed_since_ms)) : 0;
}

std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t then_ms) {
  // A clock that goes backward gives 0 instead of wrapping.
  return now_ms > then_ms ? now_ms - then_ms : 0;
}

std::uint8_t compute_voice_level(std::span<const std::uint8_t> pcm) {
  const std::size_t samples = pcm.size() / 2;
  if (samples == 0) return 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto sample = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    const double value = sample / 32768.0;
    sum += value * value;
  }
  // The RMS of samples scaled to ±1, times 500, capped at 100. An RMS of 0.1 gives 50, and 0.2 or
  // more gives 100.
  const double level = std::round(std::sqrt(sum / static_cast<double>(samples)) * 500.0);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 100.0));
}

VoiceStopResult PipelineVoiceTake::stop_voice_take(EngineState& engine, const PlatformBackend& backend) {
  // Adapts the take's stop to the engine hook's result: whether to stop the capture, plus the
  // events it emitted.
  VoiceTakeStop stop = zx::stop_voice_take(engine.voice, backend);
  return VoiceStopResult{stop.stop_capture, std::move(stop.events)};
}

}  // namespace zx
