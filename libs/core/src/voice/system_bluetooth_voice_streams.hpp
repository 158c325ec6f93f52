#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/status.hpp"
#include "remote_events/atv_voice_step.hpp"
#include "voice/android_tv_voice_session.hpp"

namespace zx {

// A remote's PnP ID (Bluetooth Device Information service).
struct BlePnpId {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool operator==(const BlePnpId&) const = default;
};

// One event for the system Bluetooth voice client's sink: the source events it hands to the engine as
// they are (voice start, audio, lost frames, voice end, status, battery), or one of the client's own.
struct BleVoiceMessage {
  struct VoiceStart {
    bool operator==(const VoiceStart&) const = default;
  };
  // 16 kHz mono PCM, signed 16-bit little-endian.
  struct VoicePcm {
    std::vector<uint8_t> bytes;
    bool operator==(const VoicePcm&) const = default;
  };
  // Lost or skipped voice frames.
  struct IdleAudioChunks {
    uint32_t count = 0;
    bool operator==(const IdleAudioChunks&) const = default;
  };
  struct VoiceEnd {
    bool operator==(const VoiceEnd&) const = default;
  };
  struct Status {
    SourceStatus status;
    bool operator==(const Status&) const = default;
  };
  struct Battery {
    uint8_t level = 0;
    bool operator==(const Battery&) const = default;
  };
  struct PnpId {
    BlePnpId id;
    bool operator==(const PnpId&) const = default;
  };
  // The connected remote's name; none when it went.
  struct Identity {
    std::optional<std::string> name;
    bool operator==(const Identity&) const = default;
  };
  struct LearnedVoiceNotice {
    bool operator==(const LearnedVoiceNotice&) const = default;
  };
  struct HudText {
    std::string text;
    bool operator==(const HudText&) const = default;
  };

  using Value = std::variant<VoiceStart, VoicePcm, IdleAudioChunks, VoiceEnd, Status, Battery, PnpId,
                             Identity, LearnedVoiceNotice, HudText>;
  Value value;

  bool operator==(const BleVoiceMessage&) const = default;
};

// The system Bluetooth voice client's record of the one remote it talks to. Owned by the client thread.
struct BleVoiceStream {
  AtvVoiceSession session;
  // client_now_ms of the last AUDIO_STOP and of the last stale-stream recovery.
  std::optional<uint64_t> last_stop_ms = std::nullopt;
  std::optional<uint64_t> last_recovery_ms = std::nullopt;
  // Stream ids of the last AUDIO_STARTs, oldest first, at most four, no id twice; outlive every reset.
  std::vector<uint8_t> recent_stream_ids = {};
  std::optional<std::filesystem::path> streams_file = std::nullopt;
  // Milliseconds since the client thread started.
  uint64_t client_now_ms = 0;
  std::optional<BlePnpId> pnp = std::nullopt;
  // The remote the user wants.
  std::optional<BlePnpId> wanted = std::nullopt;
  // Last state of the central, to suppress repeats.
  std::optional<uint8_t> central_state = std::nullopt;
  // Code of the last control notification (0 for an empty one).
  std::optional<uint8_t> last_control = std::nullopt;
  // Settings of the client, copied into the session when a remote becomes ready.
  bool toggle_setting = false;
  bool remote_mic_setting = false;
  // A remote is connected with its audio and control notifications on.
  bool ready = false;
  // The remote sent AUDIO_START and no AUDIO_STOP since.
  bool remote_started = false;
  bool low_nibble_setting = false;
  uint8_t recovery_count = 0;
};

// What one operation of the client produces.
struct BleStreamOutput {
  // For the remote's TX characteristic, in order.
  std::vector<std::vector<uint8_t>> messages;
  std::vector<BleVoiceMessage> events;
  // The connected remote is not the wanted one.
  bool skip = false;
};

// Voice take transitions of a step: false (end) when end_first, then true for a start or false for an end.
std::vector<bool> stream_transitions(bool end_first, uint8_t voice_change);

// A session step as the client's output; the messages only reach a connected remote.
BleStreamOutput ble_stream_events(bool connected, AtvVoiceStep step);

BleStreamOutput pnp_events(std::optional<BlePnpId> pnp);

// The source's status: keys are not applicable while voice is ready, else waiting for the remote.
BleVoiceMessage ble_system_status_event(Readiness voice);

// The remote went or the central changed state: ends a running take and forgets the remote.
BleStreamOutput ble_stream_reset(BleVoiceStream& stream);

// The central is switched off: closes a running take on the remote first.
BleStreamOutput ble_stream_stop(BleVoiceStream& stream);

}  // namespace zx
