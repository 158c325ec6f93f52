/*
 * Runs the voice state machine. Idle leads to handshake sent (open and sync frames), then to
 * acknowledged (sync echo answered with a start frame), then to streaming, then to stopping and
 * back to idle. It is driven by daemon commands, completed reads of interface 3 and one timer pass
 * per loop. voice_packet tries its packet rules in a fixed order, so the first rule that matches
 * wins. voice_timers owns idle syncs with back-off, keep-alives and every timed end of a take.
 * Most send errors are only printed; a vanished device (-4) or a failed handshake frame comes back
 * as a VoiceFailure.
 */
#include "ravelcap/receiver_voice_protocol.hpp"

#include <algorithm>

#include "ravelcap/collector_messages.hpp"
#include "ravelcap/configuration_check.hpp"
#include "ravelcap/usb_port.hpp"

namespace zx {

namespace msg = collector_messages;

namespace {

constexpr std::int64_t kHandshakeLimitMs = 8'000;
constexpr std::int64_t kTakeLimitMs = 60'000;
constexpr std::int64_t kTrailingAudioMs = 60;
constexpr std::int64_t kKeepaliveIntervalMs = 1'000;
constexpr std::int64_t kNoAudioLimitMs = 2'000;
constexpr std::int64_t kReleaseGapMs = 450;
constexpr std::int64_t kIdleSyncIntervalMs = 10'000;
// Cap on the idle-sync back-off; without it five failures would give 10 s << 5 = 320 s.
constexpr std::int64_t kIdleSyncMaxIntervalMs = 300'000;
constexpr int kIdleSyncMaxFailures = 5;

constexpr unsigned kFrameTimeoutMs = 1000;
constexpr unsigned kImplicitTimeoutMs = 150;
constexpr unsigned kStopTimeoutMs = 250;

// Second bytes of the 01 xx frames and packets.
constexpr std::uint8_t kReportId = 0x01;
constexpr std::uint8_t kOpen = 0x82;
constexpr std::uint8_t kSync = 0x08;
constexpr std::uint8_t kStart = 0x01;
constexpr std::uint8_t kKeepalive = 0x0A;
constexpr std::uint8_t kAudio = 0x81;
constexpr std::uint8_t kVoiceState = 0x86;
constexpr std::uint8_t kTakeRequest = 0x03;

// The audio packet's sequence value; all 0xFF marks a packet without audio.
constexpr std::size_t kSequenceOffset = 46;

// False when p is shorter than the prefix, so callers need no length check of their own.
bool starts_with(std::span<const std::uint8_t> p, std::initializer_list<std::uint8_t> prefix) {
  return p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin());
}

// Reads bytes 46..49, which are always in range of the fixed 64-byte span.
bool without_audio(std::span<const std::uint8_t, kVoiceFrameSize> p) {
  return std::all_of(p.begin() + kSequenceOffset, p.begin() + kSequenceOffset + 4,
                     [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

// Takes begin with deadline_ and next_keepalive_ reset elsewhere, because both are set before any
// use.
void ReceiverVoiceProtocol::begin(std::int64_t now_ms) {
  state_ = VoiceState::kIdle;
  clear_take();
  audio_ignored_reported_ = false;
  idle_failures_ = 0;
  next_idle_sync_ = now_ms + kIdleSyncIntervalMs;
}

int ReceiverVoiceProtocol::transmit(const std::array<std::uint8_t, kVoiceFrameSize>& frame,
                                    unsigned timeout_ms, bool traced) {
  int transferred = 0;
  int result = sender_.send(frame, timeout_ms, transferred);
  // A send that moves fewer than 64 bytes becomes kUsbErrorIo (-1) even though libusb reported
  // success.
  if (result == kUsbSuccess && transferred != static_cast<int>(kVoiceFrameSize)) result = kUsbErrorIo;
  // The trace is written whatever the result was.
  if (traced) output_.trace_bytes("voice_command", 0, frame);
  return result;
}

int ReceiverVoiceProtocol::command(std::uint8_t cmd) {
  return send_command(cmd, true);
}

int ReceiverVoiceProtocol::command_timeout(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                           unsigned timeout_ms) {
  std::array<std::uint8_t, kVoiceFrameSize> frame{};
  frame[0] = kReportId;
  frame[1] = a;
  frame[2] = b;
  frame[3] = c;
  return transmit(frame, timeout_ms, true);
}

int ReceiverVoiceProtocol::send_command(std::uint8_t cmd, bool traced) {
  std::array<std::uint8_t, kVoiceFrameSize> frame{};
  frame[0] = kReportId;
  frame[1] = cmd;
  // Frame layout: 01, cmd, 01, then zeros.
  frame[2] = 0x01;
  return transmit(frame, kFrameTimeoutMs, traced);
}

int ReceiverVoiceProtocol::send_frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b3, bool traced) {
  std::array<std::uint8_t, kVoiceFrameSize> frame{};
  frame[0] = b0;
  frame[1] = b1;
  // Byte 2 is always 0x01; byte 0 is the caller's, unlike the other helpers.
  frame[2] = 0x01;
  frame[3] = b3;
  return transmit(frame, kFrameTimeoutMs, traced);
}

void ReceiverVoiceProtocol::clear_take() {
  take_start_ = 0;
  last_audio_ = 0;
  implicit_start_ = false;
}

VoiceResult ReceiverVoiceProtocol::start_handshake(std::string_view failing_step, std::int64_t now_ms) {
  // Sends open then sync and stops at the first failure, leaving the state unchanged.
  for (std::uint8_t cmd : {kOpen, kSync}) {
    const int result = command(cmd);
    if (result != kUsbSuccess) return std::unexpected(VoiceFailure{failing_step, result});
  }
  state_ = VoiceState::kHandshakeSent;
  // The handshake has 8 s to reach streaming; voice_timers ends it with a warning after that.
  deadline_ = now_ms + kHandshakeLimitMs;
  clear_take();
  audio_ignored_reported_ = false;
  return {};
}

VoiceResult ReceiverVoiceProtocol::send_stop(std::string_view gone_step) {
  // Stop frame: 01 01 00 00 with a 250 ms time-out. Only -4 is fatal; other errors are printed and
  // the take still ends.
  const int result = command_timeout(kStart, 0x00, 0x00, kStopTimeoutMs);
  if (result == kUsbErrorNoDevice) return std::unexpected(VoiceFailure{gone_step, result});
  if (result != kUsbSuccess) output_.debug("voice_stop_failed", phase(), result);
  return {};
}

void ReceiverVoiceProtocol::finish_take(std::int64_t now_ms) {
  output_.end();
  clear_take();
  next_idle_sync_ = now_ms + kIdleSyncIntervalMs;
  state_ = VoiceState::kIdle;
}

VoiceResult ReceiverVoiceProtocol::end_take(std::int64_t now_ms, bool handshake_warning) {
  // A vanished device returns before finish_take, so no end line is printed on this path.
  if (auto stopped = send_stop(msg::kStepVoiceStop); !stopped) return stopped;
  if (handshake_warning) output_.handshake_warning();
  finish_take(now_ms);
  return {};
}

void ReceiverVoiceProtocol::after_stop_frame(std::int64_t now_ms) {
  // Without a running take, nothing is in flight, so it ends at once.
  if (state_ != VoiceState::kStreaming) {
    finish_take(now_ms);
    return;
  }
  // A running take still relays the audio already on its way.
  state_ = VoiceState::kStopping;
  deadline_ = now_ms + kTrailingAudioMs;
  clear_take();
}

VoiceResult ReceiverVoiceProtocol::voice_command(std::uint8_t byte, std::int64_t now_ms) {
  // 'S' starts a handshake only from idle; in any other state it is ignored.
  if (byte == 'S' && state_ == VoiceState::kIdle) {
    output_.debug("control_start", 0, 0);
    return start_handshake(msg::kStepVoiceCommand, now_ms);
  }
  if (byte != 'T' || state_ == VoiceState::kIdle) return {};
  output_.debug("control_stop", phase(), 0);
  // In stopping, the stop frame has already gone out. after_stop_frame then sees a non-streaming
  // state and finishes the take at once.
  if (state_ != VoiceState::kStopping) {
    if (auto stopped = send_stop(msg::kStepVoiceCommand); !stopped) return stopped;
  }
  after_stop_frame(now_ms);
  return {};
}

VoiceResult ReceiverVoiceProtocol::voice_packet(std::span<const std::uint8_t> received, std::int64_t now_ms) {
  const std::size_t n = received.size();
  // Empty or oversized reads are dropped.
  if (n == 0 || n > kVoiceFrameSize) return {};
  // Everything below reads this zero-filled copy, so no rule looks past the n bytes received.
  std::array<std::uint8_t, kVoiceFrameSize> p{};
  std::copy(received.begin(), received.end(), p.begin());
  // Rules that test length use this n-byte view; a 3-byte packet still reads p[3] as zero.
  const std::span<const std::uint8_t> bytes(p.data(), n);

  // Traces every report-id packet except audio and one-byte reads.
  if (p[0] == kReportId && n != 1 && p[1] != kAudio) output_.trace_bytes("voice_packet", phase(), p);

  // Checked before every other rule, so in any state a nonzero voice state is answered with 05 00
  // 01 01.
  if (p[0] == kReportId && n >= 3 && p[1] == kVoiceState && p[2] != 0) {
    output_.debug("remote_announce", phase(), p[3]);
    const int result = send_frame(0x05, 0x00, 0x01, true);
    if (result != kUsbSuccess) return std::unexpected(VoiceFailure{msg::kStepVoiceHandshake, result});
    return {};
  }
  if (state_ == VoiceState::kIdle && starts_with(bytes, {kReportId, kOpen, kTakeRequest}) &&
      (n < 7 || p[6] != 0)) {
    output_.debug("vendor_request", 0, 0);
    return start_handshake(msg::kStepVoiceHandshake, now_ms);
  }
  // The receiver echoes the sync. That is answered with the start frame, and the machine waits for
  // the receiver's own start.
  if (state_ == VoiceState::kHandshakeSent && starts_with(bytes, {kReportId, kSync, 0x01, 0x00})) {
    const int result = command(kStart);
    if (result != kUsbSuccess) return std::unexpected(VoiceFailure{msg::kStepVoiceHandshake, result});
    state_ = VoiceState::kAcknowledged;
    return {};
  }
  const bool audio = p[0] == kReportId && n != 1 && p[1] == kAudio;
  const bool handshaking = state_ == VoiceState::kHandshakeSent || state_ == VoiceState::kAcknowledged;
  // Full-size audio arriving mid-handshake starts the take implicitly. If the sync echo never
  // came, start frame 01 01 01 00 is sent with 150 ms; only -4 is fatal.
  if (handshaking && audio && n == kVoiceFrameSize) {
    take_start_ = now_ms;
    const bool empty = without_audio(p);
    // Logs the first sequence byte, or -1 for a packet without audio.
    output_.debug("audio_started_implicit", phase(), empty ? -1 : p[kSequenceOffset]);
    if (state_ == VoiceState::kHandshakeSent) {
      const int result = command_timeout(kStart, 0x01, 0x00, kImplicitTimeoutMs);
      if (result == kUsbErrorNoDevice) return std::unexpected(VoiceFailure{msg::kStepVoiceHandshake, result});
      if (result != kUsbSuccess) output_.debug("voice_start_ack_failed", 1, result);
    }
    output_.start();
    deadline_ = take_start_ + kTakeLimitMs;
    // Zero makes the first keep-alive due on the next timer pass.
    next_keepalive_ = 0;
    implicit_start_ = true;
    state_ = VoiceState::kStreaming;
    // An empty first packet leaves last_audio_ at 0, so the 2 s no-audio limit applies.
    if (!empty) {
      output_.packet("audio", kVoiceInterface, p);
      last_audio_ = take_start_;
    }
    return {};
  }
  // The receiver's own start after the acknowledgement; the take opens without audio yet.
  if (state_ == VoiceState::kAcknowledged && starts_with(bytes, {kReportId, kStart, 0x01, 0x00})) {
    take_start_ = now_ms;
    implicit_start_ = false;
    output_.debug("audio_started", 2, 0);
    deadline_ = take_start_ + kTakeLimitMs;
    output_.start();
    state_ = VoiceState::kStreaming;
    last_audio_ = 0;
    next_keepalive_ = 0;
    return {};
  }
  // A zero voice state is the remote ending the take. In idle or stopping it is only logged.
  if (p[0] == kReportId && n >= 3 && p[1] == kVoiceState) {
    output_.debug("voice_state", phase(), p[2]);
    if (p[2] != 0 || state_ == VoiceState::kIdle || state_ == VoiceState::kStopping) return {};
    output_.debug("voice_remote_end", phase(), p[3]);
    if (auto stopped = send_stop(msg::kStepVoiceHandshake); !stopped) return stopped;
    after_stop_frame(now_ms);
    return {};
  }
  if (!audio) return {};
  if (state_ == VoiceState::kStreaming || state_ == VoiceState::kStopping) {
    // A short audio packet inside a take is fatal with -1.
    if (n != kVoiceFrameSize) return std::unexpected(VoiceFailure{msg::kStepVoiceHandshake, kUsbErrorIo});
    if (without_audio(p)) return {};
    // While stopping, trailing audio is relayed without moving last_audio_.
    if (state_ == VoiceState::kStreaming) {
      if (last_audio_ == 0) output_.debug("audio_first", 3, p[kSequenceOffset]);
      last_audio_ = now_ms;
    }
    output_.packet("audio", kVoiceInterface, p);
    return {};
  }
  // In idle, short or empty audio is silent. Anything else is reported once until the next begin
  // or handshake.
  if (state_ == VoiceState::kIdle && (n != kVoiceFrameSize || without_audio(p))) return {};
  if (!audio_ignored_reported_) {
    output_.debug("audio_ignored", phase(), static_cast<int>(n));
    audio_ignored_reported_ = true;
  }
  return {};
}

VoiceResult ReceiverVoiceProtocol::voice_timers(std::int64_t now_ms) {
  // Idle syncs go out untraced so the periodic traffic stays out of the trace.
  if (state_ == VoiceState::kIdle && now_ms >= next_idle_sync_) {
    const int result = send_command(kSync, false);
    if (result == kUsbSuccess) {
      idle_failures_ = 0;
      next_idle_sync_ = now_ms + kIdleSyncIntervalMs;
    } else if (result == kUsbErrorNoDevice) {
      return std::unexpected(VoiceFailure{msg::kStepIdleSync, result});
    } else {
      idle_failures_ = std::min(idle_failures_ + 1, kIdleSyncMaxFailures);
      // Each failure doubles the wait: 1 gives 20 s, 2 gives 40 s, 4 gives 160 s, and 5 gives 320
      // s capped to 300 s.
      const std::int64_t interval = std::min(kIdleSyncMaxIntervalMs, kIdleSyncIntervalMs << idle_failures_);
      output_.debug("idle_sync_failed", 0, result);
      output_.debug("idle_sync_backoff_s", 0, static_cast<int>(interval / 1000));
      next_idle_sync_ = now_ms + interval;
    }
  }
  if (state_ == VoiceState::kStreaming && now_ms >= next_keepalive_) {
    const int result =
        command_timeout(kKeepalive, 0x54, 0x45, implicit_start_ ? kImplicitTimeoutMs : kFrameTimeoutMs);
    if (result == kUsbSuccess) {
      next_keepalive_ = now_ms + kKeepaliveIntervalMs;
    } else if (result == kUsbErrorNoDevice) {
      return std::unexpected(VoiceFailure{msg::kStepVoiceKeepalive, result});
    } else {
      output_.debug("voice_keepalive_failed", 3, result);
      // After an implicit start a failing keep-alive is not repeated before the take's own deadline.
      next_keepalive_ = implicit_start_ ? deadline_ + kKeepaliveIntervalMs : now_ms + kKeepaliveIntervalMs;
    }
  }
  // take_start_ is nonzero in every take; an explicit start with no audio for over 2 s ends it.
  if (state_ == VoiceState::kStreaming && last_audio_ == 0 && take_start_ != 0 &&
      now_ms - take_start_ > kNoAudioLimitMs) {
    output_.debug("voice_no_audio_timeout", 3, 0);
    return end_take(now_ms, false);
  }
  // For example, last audio at 10 000 ms and a pass at 10 451 ms gives a gap of 451 > 450, which
  // releases the take.
  if (state_ == VoiceState::kStreaming && last_audio_ > 0 && now_ms - last_audio_ > kReleaseGapMs) {
    output_.debug("voice_released", 3, static_cast<int>(last_audio_ - take_start_));
    return end_take(now_ms, false);
  }
  // deadline_ means 8 s in a handshake, 60 s in a take and 60 ms in stopping.
  if (state_ == VoiceState::kIdle || now_ms < deadline_) return {};
  if (state_ == VoiceState::kStopping) {
    finish_take(now_ms);
    return {};
  }
  output_.debug("voice_timeout", phase(), 0);
  // The warning is printed only when the deadline hit before streaming began, that is, during the
  // handshake.
  return end_take(now_ms, state_ != VoiceState::kStreaming);
}

void ReceiverVoiceProtocol::exit_stop() {
  if (state_ == VoiceState::kIdle) return;
  // The result is ignored because clean-up carries on regardless.
  command_timeout(kStart, 0x00, 0x00, kStopTimeoutMs);
  output_.end();
  clear_take();
  state_ = VoiceState::kIdle;
}

}  // namespace zx
