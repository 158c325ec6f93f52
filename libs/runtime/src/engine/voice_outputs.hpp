#pragma once

// Turning the outputs of a voice-take step into notifications and overlay changes.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/ui_notification.hpp"
#include "engine/voice_take.hpp"

namespace zx {

struct EngineState;

// The library setting "show_voice_hud" when it is a JSON boolean; true otherwise.
bool read_show_voice_hud(const nlohmann::json& settings);

// Minimum change of the level before the voice-status overlay is refreshed (a drop to 0 always is).
inline constexpr int kVoiceLevelRefreshStep = 3;

void apply_voice_outputs(EngineState& engine, const VoiceOutputs& outputs, std::uint64_t now_ms,
                         UiNotifications& notifications);

}  // namespace zx
