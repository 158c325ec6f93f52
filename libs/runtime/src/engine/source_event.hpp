#pragma once

// What an input source hands the engine (its source id travels beside the event) and what the engine
// answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/ui_notification.hpp"
#include "model/library.hpp"
#include "model/status.hpp"
#include "voice/voice_texts.hpp"

namespace zx {

// Source ids the engine knows by name (the system Bluetooth voice source's is the voice texts').
inline constexpr std::string_view kReceiverSourceId = "usb:0416:0602";
inline constexpr std::string_view kBleDongleSourceId = "ble:dongle";
inline constexpr std::string_view kBleSourcePrefix = "ble:";

struct InputEvent {
  std::string key;                     // key id
  std::optional<RawKeyPacket> packet;  // the report that carried the key, "captured"
  bool pressed = false;
  bool operator==(const InputEvent&) const = default;
};
struct VoiceStartEvent {
  bool operator==(const VoiceStartEvent&) const = default;
};
struct VoicePcmEvent {
  std::vector<std::uint8_t> pcm;  // 16-bit little-endian signed, 16 kHz mono
  bool operator==(const VoicePcmEvent&) const = default;
};
struct DroppedFramesEvent {
  std::uint32_t count = 0;
  bool operator==(const DroppedFramesEvent&) const = default;
};
struct VoiceEndEvent {
  bool operator==(const VoiceEndEvent&) const = default;
};
struct StatusEvent {
  SourceStatus status;
  bool operator==(const StatusEvent&) const = default;
};
struct BatteryEvent {
  std::uint8_t percent = 0;
  bool operator==(const BatteryEvent&) const = default;
};
struct HelperDiagnosticEvent {
  std::uint64_t value = 0;
  std::uint16_t detail = 0;
  std::uint8_t kind = 0;
  // The helper client's reading of a collector error: its libusb error number and the receiver
  // interface it names, when the text holds them (`kind` is then the category).
  std::optional<std::int32_t> code;
  std::optional<std::uint8_t> interface_number;
  bool operator==(const HelperDiagnosticEvent&) const = default;
};
struct ReleaseKeysEvent {
  std::vector<std::string> keys;  // key ids whose press state must be dropped
  bool operator==(const ReleaseKeysEvent&) const = default;
};
struct SessionEndedEvent {
  bool operator==(const SessionEndedEvent&) const = default;
};

using SourceEvent =
    std::variant<InputEvent, VoiceStartEvent, VoicePcmEvent, DroppedFramesEvent, VoiceEndEvent, StatusEvent,
                 BatteryEvent, HelperDiagnosticEvent, ReleaseKeysEvent, SessionEndedEvent>;

// The engine's wish about the remote's microphone stream.
enum class VoiceCapture : std::uint8_t { Close = 0, Open = 1, Unchanged = 2 };

struct EngineReply {
  VoiceCapture voice_capture = VoiceCapture::Unchanged;
  UiNotifications notifications;  // in the order produced
};

}  // namespace zx
