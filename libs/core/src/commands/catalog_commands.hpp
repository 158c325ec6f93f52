#pragma once

// The front end's commands over the action editor's two outside lists: the common actions and the
// user's Shortcuts shortcuts.

#include <nlohmann/json.hpp>

#include "backend/platform_backend.hpp"

namespace zx {

// Front-end command bodies. Neither takes a lock.
// [{"target": ..., "name": ...}, ...] for every entry in catalog order; never fails.
nlohmann::ordered_json list_common_actions(const nlohmann::json& args);
// The backend's shortcut names unchanged, as a JSON array of texts (empty when the tool fails).
nlohmann::ordered_json list_mac_shortcuts(const nlohmann::json& args, const PlatformBackend& backend);

}  // namespace zx
