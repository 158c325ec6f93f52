#pragma once

// The phone protocol's envelope {"v":2,"type","id","data"} and the messages every part builds with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"

namespace zx {

inline constexpr int kPhoneProtocolVersion = 2;

// "id" only when present and not empty.
nlohmann::json build_message(std::string_view type, nlohmann::json data,
                             const std::optional<std::string>& id);
nlohmann::json build_ack(const std::optional<std::string>& id);
nlohmann::json build_error(std::string_view code, std::string_view msg, const std::optional<std::string>& id);
// data {"t": t} when the ping carried one, else {}.
nlohmann::json build_pong(const nlohmann::json* t);
// data is the payload object (anything else counts as {}) with "name" set.
nlohmann::json build_event(std::string_view name, nlohmann::json payload);

// One {"id", "name"} per app in stored order; a blank name shows the id.
nlohmann::json apps_list(const std::vector<LaunchableApp>& apps);

}  // namespace zx
