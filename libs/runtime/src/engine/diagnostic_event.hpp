#pragma once

// The engine's ring of recent diagnostic events, which the diagnostics report copies: the program's
// start, collector stages, voice sessions and errors. At most 128; adding to a full ring drops the oldest.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_writer.hpp"

namespace zx {

inline constexpr std::size_t kDiagnosticRingCapacity = 128;

enum class CollectorStage : std::uint8_t {
  NoDevice,
  VoiceClaimed,
  VoiceClaimFailed,
  KeyClaimed,
  KeyClaimFailed,
  KeysOnlyReady,
  Ready,
  ClaimFailed,
  VoiceReadStopped,
  KeyReadStopped,
  CommandFailed,
  SessionError,
  Retry,
  GaveUp,
};

enum class DiagnosticErrorReason : std::uint8_t {
  CollectorNotReady,
  VirtualMicMissing,
  VoiceBusy,
  VoiceNotConnected,
  DriverInterfaceInactive,
  PermissionMissing,
};

std::string_view collector_stage_name(CollectorStage stage);
std::string_view diagnostic_error_reason_name(DiagnosticErrorReason reason);

struct AppStartedEvent {
  std::string version;
  std::string platform;
  bool operator==(const AppStartedEvent&) const = default;
};
struct CollectorEvent {
  CollectorStage stage = CollectorStage::NoDevice;
  std::optional<std::uint8_t> interface;
  std::optional<std::int32_t> error_number;  // "errno"
  bool operator==(const CollectorEvent&) const = default;
};
struct VoiceSessionEvent {
  bool active = false;
  std::uint32_t frames = 0;
  std::uint32_t gaps = 0;
  std::uint32_t decode_drops = 0;
  std::uint32_t output_drops = 0;
  bool operator==(const VoiceSessionEvent&) const = default;
};
struct DiagnosticErrorEvent {
  DiagnosticErrorReason reason = DiagnosticErrorReason::CollectorNotReady;
  bool operator==(const DiagnosticErrorEvent&) const = default;
};

using DiagnosticEvent =
    std::variant<AppStartedEvent, CollectorEvent, VoiceSessionEvent, DiagnosticErrorEvent>;

// Oldest first.
class DiagnosticRing {
 public:
  void push(DiagnosticEvent event);
  const std::deque<DiagnosticEvent>& events() const { return events_; }

 private:
  std::deque<DiagnosticEvent> events_;
};

// {"event": ..., fields}: optional fields and zero drop counts are left out.
void write_diagnostic_event(const DiagnosticEvent& event, JsonWriter& out);

}  // namespace zx
