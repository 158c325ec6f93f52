#pragma once

// What the engine holds and calls of the voice take: the take record that lives inside the engine
// state, the outputs of a take step, and the operations the engine calls. The take's own behaviour
// (start, trigger keys, feed, tail, statistics) is implemented behind `VoiceTakeOperations`; the engine
// only decides when to call it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/library.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

enum class TakeState : std::uint8_t { Idle = 0, Armed = 1 };
// 2 = no take, 1 = the take feeds remote audio into the virtual microphone, 0 = computer microphone.
enum class TakeFeed : std::uint8_t { ComputerMic = 0, RemoteAudio = 1, None = 2 };

inline constexpr float kTakeStartGainDb = 12.0f;

// Summary of the last finished remote take.
struct VoiceTakeStats {
  std::uint64_t samples = 0;
  std::uint64_t clipped = 0;
  std::int32_t raw_mean = 0;
  std::uint16_t raw_rms = 0;
  std::uint16_t processed_rms = 0;
  std::uint16_t processed_peak = 0;
  bool operator==(const VoiceTakeStats&) const = default;
};

struct VoiceTake {
  bool stream_open = false;  // the remote's voice stream is open
  TakeState take_state = TakeState::Idle;
  std::uint64_t take_armed_until_ms = 0;
  TakeFeed take_feed = TakeFeed::None;
  std::optional<std::uint64_t> hotkey_due_at_ms;
  std::optional<std::uint64_t> buffer_until_ms;
  bool wait_for_mic_use = false;
  std::optional<std::uint64_t> hotkey_pressed_at_ms;
  std::vector<std::uint8_t> prebuffer;
  std::optional<std::uint64_t> fed_since_ms;
  std::uint64_t fed_audio_ms = 0;
  std::optional<std::uint64_t> tail_until_ms;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::string> requesting_source;
  std::optional<std::string> pending_source;
  std::uint64_t sample_count = 0;
  std::int64_t raw_sum = 0;
  double raw_square_sum = 0.0;
  double processed_square_sum = 0.0;
  std::uint64_t clipped_count = 0;
  std::uint16_t peak = 0;
  float dc_prev_in = 0.0f;
  float dc_prev_out = 0.0f;
  bool dc_primed = false;
  float gain_db = kTakeStartGainDb;
  // Copied from the voice settings when the take starts, and the state of the trigger keys.
  std::vector<std::string> trigger_keys;
  TriggerMode trigger_mode = TriggerMode::Hold;
  bool keys_pressed = false;
  bool toggled_on = false;  // toggle state of the voice key in the "toggle" record mode
  std::optional<VoiceTakeStats> last_stats;

  // A take runs while it feeds audio or waits armed for the receiver's stream.
  bool active() const { return take_feed == TakeFeed::RemoteAudio || take_state != TakeState::Idle; }
  bool running() const { return take_feed != TakeFeed::None; }
};

// One result of a take step, turned into notifications by apply_voice_outputs.
struct VoiceStarted {
  bool remote_mic = false;
  bool operator==(const VoiceStarted&) const = default;
};
struct VoiceLevel {
  std::uint8_t level = 0;  // 0..100
  bool operator==(const VoiceLevel&) const = default;
};
struct VoiceStopped {
  bool operator==(const VoiceStopped&) const = default;
};
struct VoiceLimitReached {
  bool operator==(const VoiceLimitReached&) const = default;
};
struct VoiceError {
  std::string message;
  // 0 voice channel not ready, 1 feed or its readiness, 3 writing remote audio, 5 trigger keys.
  std::uint8_t code = 0;
  bool operator==(const VoiceError&) const = default;
};
struct VoiceNotice {
  std::string message;
  bool operator==(const VoiceNotice&) const = default;
};
using VoiceOutput =
    std::variant<VoiceStarted, VoiceLevel, VoiceStopped, VoiceLimitReached, VoiceError, VoiceNotice>;
using VoiceOutputs = std::vector<VoiceOutput>;

struct VoiceStopResult {
  bool stopped = false;
  VoiceOutputs outputs;
};

// The take operations the engine calls under the engine lock.
class VoiceTakeOperations {
 public:
  virtual ~VoiceTakeOperations() = default;
  // Stops any take at once, releasing its trigger keys and the virtual microphone feed.
  virtual VoiceStopResult stop_voice_take(EngineState& engine, const PlatformBackend& backend) = 0;
};

// Until the voice pipeline is wired in: ends a take by forgetting it, without touching the backend.
class InertVoiceTake final : public VoiceTakeOperations {
 public:
  VoiceStopResult stop_voice_take(EngineState& engine, const PlatformBackend& backend) override;
};

}  // namespace zx
