#pragma once

// Letting go of everything the engine holds down for the user (held keys and mouse buttons, the
// auto-repeat, a running macro, open overlays, mouse-move mode, a voice take) and the entries built on
// it: pause, the emergency voice stop, the tray's profile cycling and shutdown.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/source_event.hpp"

namespace zx {

class PlatformBackend;
struct EngineState;

// Afterwards nothing is held: no gesture states, held keys or mouse buttons, no repeat, macro,
// switcher keys, mouse-move mode or voice take, and the overlay is idle. Backend errors are ignored.
void release_all_inputs(EngineState& engine, const PlatformBackend& backend, UiNotifications& notifications);

EngineReply set_input_suspended(EngineState& engine, bool suspended, const PlatformBackend& backend);
EngineReply stop_voice_now(EngineState& engine, const PlatformBackend& backend);
UiNotifications cycle_profile_from_tray(EngineState& engine, std::uint64_t now_ms,
                                        const PlatformBackend& backend);
// Releases everything and lifts every key blocking; the engine stays usable.
UiNotifications shutdown_engine(EngineState& engine, const PlatformBackend& backend);

// Drops the source's battery entry; a later low battery of that remote warns again.
void remove_battery_entry(EngineState& engine, const std::string& source_id, UiNotifications& notifications);

// Everything one button holds: its gesture state (a held hold action's keys are released, other pending
// outputs dropped), its held keys, its release-on-up mark, its held mouse button and its auto-repeat.
void drop_button_inputs(EngineState& engine, const std::string& button_id, const PlatformBackend& backend);

}  // namespace zx
