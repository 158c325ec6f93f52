#pragma once

// The engine side of remote voice: whether a voice event belongs to the active remote, starting a take
// from a stream that opened, conditioning and routing each chunk of remote audio into the virtual
// microphone (or holding it back until the speech application listens), the take's counters, and the
// end of the take when the stream closes. Runs under the engine lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/engine_hooks.hpp"
#include "voice_take/voice_take.hpp"

namespace zx {

inline constexpr std::uint64_t kVoiceGapMs = 36;  // a pause this long between chunks is a gap
inline constexpr std::uint64_t kEarlyReceiverStreamWaitMs =
    1500;  // a receiver stream waits this long for the key

// Whether the voice output can serve a new take: the sources report voice ready, or only the virtual
// microphone is missing and the named output device is usable.
bool voice_output_ready(const EngineState& engine, const std::optional<std::string>& output_device,
                        const PlatformBackend& backend);

// Where the chat input should be focused for a voice start, given the remote's auto-focus setting.
using ChatFocusTarget =
    std::function<std::optional<ChatFocusRequest>(EngineState&, bool auto_focus, const PlatformBackend&)>;

class RemoteVoiceEvents final : public VoiceEventHandler {
 public:
  // Without a chat-focus rule no focus request is made.
  explicit RemoteVoiceEvents(ChatFocusTarget focus_target = {});

  VoiceCapture handle_voice_event(EngineState& engine, const std::optional<std::string>& source_id,
                                  const SourceEvent& event, std::uint64_t now_ms,
                                  const PlatformBackend& backend, UiNotifications& notifications) override;

 private:
  VoiceCapture voice_start(EngineState& engine, const std::optional<std::string>& source_id,
                           std::uint64_t now_ms, const PlatformBackend& backend,
                           UiNotifications& notifications);

  ChatFocusTarget focus_target_;
};

// One chunk of remote audio (the VoicePcm branch), exposed for the benchmark and tests.
VoiceCapture handle_voice_pcm(EngineState& engine, const std::optional<std::string>& source_id,
                              std::span<const std::uint8_t> pcm, std::uint64_t now_ms,
                              const PlatformBackend& backend, UiNotifications& notifications);

// The engine's seams for the voice take and remote voice events.
void install_voice_pipeline(EngineHooks& hooks, ChatFocusTarget focus_target = {});

}  // namespace zx
