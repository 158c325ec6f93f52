#pragma once

#include <nlohmann/json.hpp>

namespace zx {

// `actions kinds`: the fixed catalogue of what a key can be bound to. Reads no file; cannot fail.
nlohmann::json describe_action_kinds();

}  // namespace zx
