#pragma once

// The engine's seams to the subsystems that act for it under the engine lock: performing an action, the
// overlay-aware key dispatch, and the engine side of voice events. Each has an inert default so the
// engine runs (and its own rules can be tested) before those subsystems are wired in.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "engine/source_event.hpp"
#include "engine/voice_take.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;
struct Action;

class ActionExecutor {
 public:
  virtual ~ActionExecutor() = default;
  // Performs the action for the button; a failure becomes an error toast and the toast overlay. True when
  // the action took effect.
  virtual bool perform_action_with_toast(EngineState& engine, std::string_view button_id,
                                         const Action& action, std::uint64_t now_ms,
                                         const PlatformBackend& backend, UiNotifications& notifications) = 0;
};

class KeyDispatch {
 public:
  virtual ~KeyDispatch() = default;
  // One accepted key press or release: overlays, mouse-move mode, the voice key, gestures.
  virtual VoiceCapture dispatch_overlay_button(EngineState& engine, std::string_view key_id, bool pressed,
                                               std::uint64_t now_ms, const PlatformBackend& backend,
                                               UiNotifications& notifications) = 0;
};

class VoiceEventHandler {
 public:
  virtual ~VoiceEventHandler() = default;
  // VoiceStart, VoicePcm, DroppedFrames and VoiceEnd from a source.
  virtual VoiceCapture handle_voice_event(EngineState& engine, const std::optional<std::string>& source_id,
                                          const SourceEvent& event, std::uint64_t now_ms,
                                          const PlatformBackend& backend, UiNotifications& notifications) = 0;
};

// Runs backend calls that wait for a child process (launching, Shortcuts, long typing) away from the
// engine lock. Without one they run at once.
class BackendWorker {
 public:
  virtual ~BackendWorker() = default;
  // The call runs later on the worker's own backend; the worker reports its error.
  virtual void post(std::function<std::expected<void, std::string>(const PlatformBackend&)> call) = 0;
};

struct EngineHooks {
  std::shared_ptr<ActionExecutor> actions;
  std::shared_ptr<KeyDispatch> dispatch;
  std::shared_ptr<VoiceEventHandler> voice_events;
  std::shared_ptr<VoiceTakeOperations> voice_take;
  std::shared_ptr<BackendWorker> worker;  // none: slow calls run at once, under the lock
  // Waits under the lock (the switcher's poll) on the program's clock, which the runtime sets; an engine
  // without one (a tool, a test that never opens the switcher) does not wait.
  Clock* clock = nullptr;

  // Every seam set; the unset ones get their inert defaults (actions and keys do nothing, voice
  // events leave the stream alone, a take is stopped by forgetting it).
  static EngineHooks inert();
};

}  // namespace zx
