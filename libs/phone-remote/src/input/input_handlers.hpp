#pragma once

// The handler table of the input worker: one handler per phone message type, and what the worker does
// when a connection closes, voice is switched off or the server stops.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"
#include "input/input_worker.hpp"

namespace zx {

inline constexpr std::size_t kMaxPhoneTextBytes = 32768;

// Integers clamped into [min, max]; other numbers rounded half away from zero first (NaN reads 0);
// anything else, or a missing field, gives `fallback`.
std::int64_t clamp_json_int(const nlohmann::json& data, std::string_view key, std::int64_t fallback,
                            std::int64_t min, std::int64_t max);

// Cuts at the last character boundary at or below 32768 bytes (with a warning).
std::string truncate_text(std::string_view text);

// The string elements of an array field, in order; nothing when missing or no array.
std::vector<std::string> json_string_list(const nlohmann::json& data, std::string_view key);

// The app with that id among those phones may open (a copy).
std::optional<LaunchableApp> find_launchable_app(PhoneServerState& server, std::string_view id);

// Every message type the worker executes.
PhoneInputHandlers phone_input_handlers();

}  // namespace zx
