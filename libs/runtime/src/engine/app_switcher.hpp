#pragma once

// The application switcher driven from a remote: the switcher modifier is held down, Tab steps through
// the running applications, and letting go of the modifier switches (the overlay dispatch and the tick
// step, commit and cancel it).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/ui_notification.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

inline constexpr std::uint64_t kSwitcherPollMs = 40;
inline constexpr int kSwitcherPollRounds = 4;
inline constexpr std::uint64_t kSwitcherIdleCommitMs = 1200;  // after the last step
inline constexpr std::uint64_t kSwitcherOpenLimitMs = 15000;  // after opening

// Holds the modifier, presses Tab and opens the switcher overlay. Backends that can tell whether the
// modifier is held are polled (sleeping on the engine's clock, at most 320 ms).
std::expected<void, std::string> open_app_switcher(EngineState& engine, std::string_view button_id,
                                                   std::uint64_t now_ms, const PlatformBackend& backend,
                                                   UiNotifications& notifications);

}  // namespace zx
