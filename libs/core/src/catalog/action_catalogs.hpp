#pragma once

// The two lists the action editor offers that do not come from the library: the fixed catalog of
// common actions (the only targets a common action may name, with their display names) and the names
// of the user's Shortcuts shortcuts.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace zx {

struct CommonAction {
  std::string_view target;  // stored in an action's "target"
  std::string_view name;    // display name
};

// The catalog is the first table followed by the second; targets are unique, the order is fixed.
extern const std::array<CommonAction, 54> kCommonActionsMain;
extern const std::array<CommonAction, 4> kCommonActionsWindows;
inline constexpr std::size_t kCommonActionCount = 58;

// A new list of the 58 entries in catalog order.
std::vector<CommonAction> common_actions_catalog();

// Exact, case-sensitive lookup of a target.
bool is_common_action_target(std::string_view target);
// The display name of a target, or nothing when no entry has it.
std::optional<std::string_view> common_action_name(std::string_view target);

}  // namespace zx
