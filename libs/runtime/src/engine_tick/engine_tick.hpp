#pragma once

// The engine tick: the front-application poll, timed overlays, the switcher's modifier watch, pointer
// motion in mouse-move mode, gesture timers, auto-release of held input, key and action repeat, macro
// steps and the voice take's deadlines. One thread runs it ("zentravox-tick") until the quit flag is
// set; `tick_once` is one round, for that thread and for tests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zx {

class Clock;
class PlatformBackend;
class SharedEngine;
class SourceHandles;
class UiPublisher;

inline constexpr std::uint64_t kFrontAppPollMs = 400;
inline constexpr std::uint64_t kCheatSheetCloseMs = 6000;
inline constexpr std::uint64_t kPointerStartDelayMs = 120;
inline constexpr std::uint64_t kPointerRampMs = 1100;
inline constexpr std::uint64_t kPointerStepCapMs = 100;
inline constexpr std::uint64_t kPointerHoldLimitMs = 30000;
inline constexpr double kPointerMinSpeed = 180.0;     // pixels per second
inline constexpr double kPointerSpeedRange = 1220.0;  // added at full speed
inline constexpr std::uint64_t kKeyAutorepeatMs = 40;
inline constexpr std::uint64_t kTakeLogLimitMs = 60000;
inline constexpr std::uint64_t kTickMovingMs = 16;
inline constexpr std::uint64_t kTickIdleMs = 40;

// One line of the voice take log, written when a take's end is reported.
struct VoiceTakeLogLine {
  std::uint64_t now_ms = 0;
  std::uint8_t event_kind = 3;
  bool take_running = false;
  std::uint8_t voice_capture = 2;
  std::optional<std::string> summary;
  std::uint64_t since_start_ms = 0;
};

struct EngineTickHandles {
  SharedEngine& engine;
  const PlatformBackend& backend;
  UiPublisher& publisher;
  SourceHandles& sources;
  Clock& clock;
  std::function<void(const VoiceTakeLogLine&)> voice_take_logger;  // may be empty
};

class EngineTick {
 public:
  explicit EngineTick(EngineTickHandles handles) : handles_(std::move(handles)) {}
  // One round at `now_ms`; answers how long to sleep before the next one.
  std::uint64_t tick_once(std::uint64_t now_ms);

 private:
  EngineTickHandles handles_;
  std::optional<std::uint64_t> last_front_poll_ms_;
};

// Runs rounds on the handles' clock until `quit` is set (a flag set before the first round ends it
// at once).
void run_engine_tick_loop(EngineTickHandles handles, const std::atomic<bool>& quit);

}  // namespace zx
