#pragma once

// Two interface settings stored in the library settings and saved through the engine: "show_voice_hud"
// (the voice-status overlay during dictation) and "onboarding_completed" (the setup guide was finished).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// Null, or the error text; nothing is written while the library file is damaged, and a failed save puts
// the setting back as it was.
std::expected<void, std::string> set_voice_hud_enabled(Shell& shell, LiveRuntime& runtime, bool enabled);
std::expected<void, std::string> set_onboarding_completed(Shell& shell, LiveRuntime& runtime, bool completed);

// Removes "onboarding_completed" from the settings object and gives back its old value.
std::optional<nlohmann::json> remove_onboarding_flag(nlohmann::json& settings);

}  // namespace zx
