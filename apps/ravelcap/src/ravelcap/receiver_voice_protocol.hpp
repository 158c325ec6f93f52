#pragma once

// The exchange that opens, keeps alive and closes the remote's microphone on the receiver's interface 3,
// as a state machine of its own. It is given the time (milliseconds of a monotonic clock) with every call
// and a sender for its 64-byte frames; it prints its lines through the collector's output and performs no
// other input or output. A failure that ends the collector comes back as the step and libusb code.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "ravelcap/collector_output.hpp"

namespace zx {

inline constexpr std::size_t kVoiceFrameSize = 64;

// Sends one frame to the receiver's voice OUT endpoint; returns libusb's result and the bytes moved.
class FrameSender {
 public:
  virtual ~FrameSender() = default;
  virtual int send(std::span<const std::uint8_t> frame, unsigned timeout_ms, int& transferred) = 0;
};

enum class VoiceState : int {
  kIdle = 0,
  kHandshakeSent = 1,
  kAcknowledged = 2,
  kStreaming = 3,
  kStopping = 4,
};

struct VoiceFailure {
  std::string_view step;
  int code = 0;

  bool operator==(const VoiceFailure&) const = default;
};

using VoiceResult = std::expected<void, VoiceFailure>;

class ReceiverVoiceProtocol {
 public:
  ReceiverVoiceProtocol(CollectorOutput& output, FrameSender& sender) : output_(output), sender_(sender) {}

  // Idle, no failures, the first idle sync due 10 s after `now_ms` (the ready line).
  void begin(std::int64_t now_ms);

  // "S" or "T" from the daemon; other bytes are not handed here.
  VoiceResult voice_command(std::uint8_t byte, std::int64_t now_ms);
  // One completed read of interface 3 (1..64 bytes; anything else is ignored).
  VoiceResult voice_packet(std::span<const std::uint8_t> p, std::int64_t now_ms);
  // Once per pass of the main loop.
  VoiceResult voice_timers(std::int64_t now_ms);
  // At clean-up: a take or handshake under way gets its stop frame (result ignored) and its end line.
  void exit_stop();

  VoiceState state() const { return state_; }
  int phase() const { return static_cast<int>(state_); }

  // Frame helpers; each returns 0, libusb's error, or -1 for a short transfer.
  int command(std::uint8_t cmd);
  int command_timeout(std::uint8_t a, std::uint8_t b, std::uint8_t c, unsigned timeout_ms);
  int send_command(std::uint8_t cmd, bool traced);
  int send_frame(std::uint8_t b0, std::uint8_t b1, std::uint8_t b3, bool traced);

 private:
  int transmit(const std::array<std::uint8_t, kVoiceFrameSize>& frame, unsigned timeout_ms, bool traced);
  VoiceResult start_handshake(std::string_view failing_step, std::int64_t now_ms);
  // The stop frame of a take; -4 fails with `gone_step`, other errors are printed and passed over.
  VoiceResult send_stop(std::string_view gone_step);
  // End line, take variables cleared, idle sync in 10 s, idle.
  void finish_take(std::int64_t now_ms);
  // After "T" or the remote's end: a streaming take keeps relaying for 60 ms, anything else ends now.
  void after_stop_frame(std::int64_t now_ms);
  VoiceResult end_take(std::int64_t now_ms, bool handshake_warning);
  void clear_take();

  CollectorOutput& output_;
  FrameSender& sender_;

  VoiceState state_ = VoiceState::kIdle;
  std::int64_t deadline_ = 0;
  std::int64_t take_start_ = 0;  // 0: none
  std::int64_t last_audio_ = 0;  // 0: no audio yet
  std::int64_t next_keepalive_ = 0;
  bool implicit_start_ = false;
  bool audio_ignored_reported_ = false;
  std::int64_t next_idle_sync_ = 0;
  int idle_failures_ = 0;
};

}  // namespace zx
