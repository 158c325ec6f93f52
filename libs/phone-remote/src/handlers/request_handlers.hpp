#pragma once

// Requests a paired phone's own session answers because they read or change the phone settings and
// caches: application icons, panel synchronisation with the delivery of a desktop import, and the
// remembering of paired phones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"

namespace zx {

class PhoneServerState;

// The stored kind and label of an announced client kind ("IOS " is "ios", "iPhone / iPad").
struct ClientKindLabel {
  std::string client_kind;
  std::string label;
};
ClientKindLabel client_kind_for(std::string_view announced);

// Records a pairing in `paired` (one entry per kind, newest first, at most 16). The caller holds the
// configuration lock and saves afterwards.
void client_kind_label(std::vector<PairedPhone>& paired, std::string_view announced, std::uint64_t now_ms);

// "app_icon": the icon reply or an error.
nlohmann::json handle_app_icon(PhoneServerState& state, const nlohmann::json& envelope,
                               const std::optional<std::string>& id);

// "modes_sync": the messages for the requesting phone, in order; other paired phones may be sent the
// stored bundle. `data` is the request's data as parsed with repeated keys marked (or null).
std::vector<nlohmann::json> handle_modes_sync(PhoneServerState& state, std::uint64_t conn_id,
                                              const nlohmann::json* data,
                                              const std::optional<std::string>& id);

// The waiting desktop import for this phone, once, when it asked for imports.
std::optional<nlohmann::json> deliver_pending_import(PhoneServerState& state, std::uint64_t conn_id);

}  // namespace zx
