#pragma once

// The helper socket protocol: one compact JSON object per line, "type" first, between the desktop
// program's helper client and the root helper daemon. Requests go to the daemon, events come back.
// Writers give the line without its line feed; readers take one trimmed, non-empty line and refuse
// anything that is not exactly one object of a known type with its fields of the right JSON type.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zx {

inline constexpr std::uint32_t kHelperProtocolVersion = 1;

struct HelperRequestPing {
  bool operator==(const HelperRequestPing&) const = default;
};

struct HelperRequestSetVoice {
  bool active = false;
  bool operator==(const HelperRequestSetVoice&) const = default;
};

struct HelperRequestShutdown {
  bool operator==(const HelperRequestShutdown&) const = default;
};

struct HelperRequest {
  using Ping = HelperRequestPing;
  using SetVoice = HelperRequestSetVoice;
  using Shutdown = HelperRequestShutdown;
  std::variant<Ping, SetVoice, Shutdown> value;

  bool operator==(const HelperRequest&) const = default;
};

struct HelperEventPong {
  std::uint32_t version = kHelperProtocolVersion;
  bool keys_ready = false;
  bool voice_ready = false;
  bool operator==(const HelperEventPong&) const = default;
};

struct HelperEventReady {
  std::uint8_t interfaces = 0;
  bool audio = false;
  bool operator==(const HelperEventReady&) const = default;
};

struct HelperEventDescriptor {
  std::uint8_t interface_number = 0;
  std::string hex;
  bool operator==(const HelperEventDescriptor&) const = default;
};

struct HelperEventReport {
  std::uint8_t interface_number = 0;
  std::string hex;
  bool operator==(const HelperEventReport&) const = default;
};

struct HelperEventAudio {
  std::string hex;
  bool operator==(const HelperEventAudio&) const = default;
};

struct HelperEventKey {
  std::string trigger;
  bool down = false;
  bool operator==(const HelperEventKey&) const = default;
};

struct HelperEventVoiceStart {
  bool operator==(const HelperEventVoiceStart&) const = default;
};

struct HelperEventVoicePcm16k {
  std::vector<std::uint8_t> bytes;
  bool operator==(const HelperEventVoicePcm16k&) const = default;
};

struct HelperEventVoiceEnd {
  bool operator==(const HelperEventVoiceEnd&) const = default;
};

struct HelperEventError {
  std::string stage;
  std::string detail;
  bool operator==(const HelperEventError&) const = default;
};

struct HelperEvent {
  using Pong = HelperEventPong;
  using Ready = HelperEventReady;
  using Descriptor = HelperEventDescriptor;
  using Report = HelperEventReport;
  using Audio = HelperEventAudio;
  using Key = HelperEventKey;
  using VoiceStart = HelperEventVoiceStart;
  using VoicePcm16k = HelperEventVoicePcm16k;
  using VoiceEnd = HelperEventVoiceEnd;
  using Error = HelperEventError;
  std::variant<Pong, Ready, Descriptor, Report, Audio, Key, VoiceStart, VoicePcm16k, VoiceEnd, Error> value;

  bool operator==(const HelperEvent&) const = default;
};

// Compact JSON, "type" first, fields in protocol order; no line feed.
std::string write_helper_request(const HelperRequest& request);
std::string write_helper_event(const HelperEvent& event);

// The error is a short reason (the line is dropped or skipped, never answered).
std::expected<HelperRequest, std::string> read_helper_request(std::string_view line);
std::expected<HelperEvent, std::string> read_helper_event(std::string_view line);

}  // namespace zx
