#pragma once

// Where one accepted key press or release goes: the button of the active profile that carries it (with
// the front application's layer), then in a fixed order the things it holds down, an open overlay,
// mouse-move mode, the voice key, mouse buttons, buttons that need no gestures, and the press-gesture
// machine. Runs under the engine lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_hooks.hpp"
#include "model/action.hpp"

namespace zx {

inline constexpr std::uint64_t kMouseMoveStepPx = 8;            // the first step of a direction press
inline constexpr std::uint64_t kKeyAutorepeatFirstMs = 500;     // a held shortcut's first repeat
inline constexpr std::uint64_t kHeldActionRepeatFirstMs = 360;  // an action repeating while held
inline constexpr std::string_view kReceiverVoiceKey = "hid:7:62";

VoiceCapture dispatch_overlay_button(EngineState& engine, std::string_view key_id, bool pressed,
                                     std::uint64_t now_ms, const PlatformBackend& backend,
                                     UiNotifications& notifications);

// Arrow, page and delete shortcuts and the scrolling and volume common actions repeat while held.
bool repeats_while_held(const Action& action);
std::optional<std::string> last_plain_key(const std::vector<std::string>& keys);

class OverlayKeyDispatch final : public KeyDispatch {
 public:
  VoiceCapture dispatch_overlay_button(EngineState& engine, std::string_view key_id, bool pressed,
                                       std::uint64_t now_ms, const PlatformBackend& backend,
                                       UiNotifications& notifications) override;
};

// Fills every seam of the engine: action execution, this dispatch, remote voice events and the take
// (with the chat-focus target for a voice start).
void install_engine_pipeline(EngineHooks& hooks);

}  // namespace zx
