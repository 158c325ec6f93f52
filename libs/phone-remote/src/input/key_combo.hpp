#pragma once

// Key combinations and the named editing actions of the phone, pressed through the input host with the
// modifiers phones hold.

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zx {

struct InputWorkerState;

inline constexpr std::size_t kMaxComboKeys = 8;

// Presses the names as one combination: modifiers down, keys tapped, modifiers up in reverse. Unknown
// and repeated names are skipped; only the first eight names count.
std::expected<void, std::string> parse_key_combo(InputWorkerState& worker,
                                                 std::span<const std::string> names);

std::expected<void, std::string> press_semantic_action(InputWorkerState& worker, std::string_view name);

}  // namespace zx
