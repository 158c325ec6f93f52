#pragma once

// Carrying out one action of any of the 23 kinds: a backend operation, or a change of engine state
// (overlays, held keys, a macro, mouse-move mode, the next profile). Runs under the engine lock.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_records.hpp"
#include "engine/engine_hooks.hpp"
#include "engine/ui_notification.hpp"
#include "model/action.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

inline constexpr std::uint64_t kHoldAutoReleaseMs = 60000;
inline constexpr std::uint64_t kMacroStepDelayCapMs = 10000;
// Texts longer than this are typed by the backend worker, away from the engine lock.
inline constexpr std::size_t kLongTypingChars = 64;

using ActionResult = std::expected<void, std::string>;

ActionResult perform_action(EngineState& engine, std::string_view button_id, const Action& action,
                            std::uint64_t now_ms, const PlatformBackend& backend,
                            UiNotifications& notifications);
// A failure becomes an error toast, in the toast overlay too. True when the action took effect.
bool perform_action_with_toast(EngineState& engine, std::string_view button_id, const Action& action,
                               std::uint64_t now_ms, const PlatformBackend& backend,
                               UiNotifications& notifications);
// A failure becomes an error toast (no overlay) and is returned.
ActionResult run_action_now(EngineState& engine, std::string_view button_id, const Action& action,
                            std::uint64_t now_ms, const PlatformBackend& backend,
                            UiNotifications& notifications);

bool is_modifier_key(std::string_view name);
// 0 left, 2 right, 3 middle (a double click is its own operation).
MouseButton mouse_button_code(MouseTarget target);
std::vector<std::string> non_modifier_keys(const std::vector<std::string>& keys);

// The engine's action seam filled with perform_action_with_toast.
class EngineActionExecutor final : public ActionExecutor {
 public:
  bool perform_action_with_toast(EngineState& engine, std::string_view button_id, const Action& action,
                                 std::uint64_t now_ms, const PlatformBackend& backend,
                                 UiNotifications& notifications) override;
};

}  // namespace zx
