#pragma once

// The Phone page's settings change: preferred address, preferred port and the voice switch, each optional.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"

namespace zx {

struct PhoneRemoteSettingsPatch {
  std::optional<std::string> preferred_ip;
  std::optional<std::uint16_t> preferred_port;
  std::optional<bool> voice_enabled;
};

// An object (unknown keys ignored, a repeated key refused) or an array of the three values in order;
// missing and null values leave a setting unchanged. Errors are the JSON reader's texts.
std::expected<PhoneRemoteSettingsPatch, std::string> read_settings_patch(const nlohmann::json& value);

// Applies the patch: the address trimmed (empty: automatic choice), ports below 1024 raised to 1024.
void apply_settings_patch(DesktopConfig& config, const PhoneRemoteSettingsPatch& patch);

}  // namespace zx
