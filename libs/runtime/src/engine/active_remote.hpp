#pragma once

// Small lookups on the engine's active remote that several engine rules share.

#include <cstdint>
#include <optional>
#include <string>

#include "model/library.hpp"

namespace zx {

struct EngineState;

inline constexpr std::uint16_t kAtvRemoteVendor = 0x18D1;  // the Android TV remote used for learning
inline constexpr std::uint16_t kAtvRemoteProduct = 0x9450;

struct ActiveRemoteProfile {
  const Remote* remote = nullptr;
  const Profile* profile = nullptr;
};

// Both the active remote and its active profile, or none.
std::optional<ActiveRemoteProfile> active_remote_and_profile(const EngineState& engine);
const Remote* engine_active_remote(const EngineState& engine);

// Its voice protocol is the receiver's, or it has a USB connection 0416:0602.
bool active_remote_has_receiver(const EngineState& engine);
// A Bluetooth voice protocol or a Bluetooth connection.
bool active_remote_uses_ble(const EngineState& engine);
// The first unit of a Bluetooth connection that looks like a device address, in ASCII upper case.
std::optional<std::string> active_remote_ble_address(const EngineState& engine);
// Learning from the Android TV remote: its keys are blocked while learning.
bool learn_target_is_atv_remote(const EngineState& engine);
// The active remote's voice settings enable app layers and its profile has an enabled one.
bool profile_uses_app_layers(const EngineState& engine);

}  // namespace zx
