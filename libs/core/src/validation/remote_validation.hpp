#pragma once

// The save-time checks of a remote with its profiles, of voice settings and of raw key packets. They
// stop at the first violation and answer its message; nothing is corrected. The library check (version,
// number of remotes, distinct ids, the active remote) calls validate_remote for each remote in order.

#include <string_view>

#include "model/library.hpp"
#include "validation/action_validation.hpp"

namespace zx {

inline constexpr std::size_t kMaxConnections = 8;
inline constexpr std::size_t kMaxUnits = 16;
inline constexpr std::size_t kMaxProfiles = 24;
inline constexpr std::size_t kMaxButtons = 128;
inline constexpr std::size_t kMaxExtraTriggers = 15;
inline constexpr std::size_t kMaxAppLayers = 32;
inline constexpr std::size_t kMaxImageBytes = 12'000'000;

// The platform name is the backend's ("darwin" on macOS), passed on to the key and action checks.
ValidationResult validate_remote(const Remote& remote, std::string_view platform);
ValidationResult validate_profile(const Profile& profile, std::string_view platform);
ValidationResult validate_voice_config(const VoiceConfig& voice, std::string_view platform);
ValidationResult validate_raw_key_packet(const RawKeyPacket& packet);

// "up", "down", "left", "right", "ok", "back", "0" to "9", "star", "hash", "voice".
bool is_button_role(std::string_view role);

}  // namespace zx
