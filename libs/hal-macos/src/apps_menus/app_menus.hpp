#pragma once

// The menu bar of a running application as a flat list of commands with their shortcuts, and pressing a
// command of the frontmost application by its title path. Both walk other applications' accessibility
// trees and keep their bounds: 450 entries, 11 levels and 1.8 s for the listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/ax_ports.hpp"
#include "backend/platform_backend.hpp"

namespace zx {

inline constexpr std::size_t kMaxMenuEntries = 450;
inline constexpr int kMaxMenuDepth = 11;
inline constexpr std::uint64_t kMenuReadBudgetMs = 1800;
inline constexpr float kMenuReadTimeoutSeconds = 0.25f;
inline constexpr float kMenuPressTimeoutSeconds = 0.2f;

// "⌃", "⌥", "⇧" for the control (4), option (2) and shift (1) bits of the modifiers, "⌘" unless bit 8
// says no command key, then the key; "⌘" and the key when the modifiers are unreadable; empty without
// a key.
std::string menu_shortcut(std::string_view key, std::optional<double> modifiers);

// The commands of the named running application, or of the frontmost one for an empty name.
BackendResult<std::vector<AppMenuEntry>> read_app_menus(const AxPorts& ports, std::string_view application);

// Appends the leaf commands of `menu` (at `depth`, under the titles of `stack`) while the bounds allow.
void read_app_menu_tree(AccessibilityTree& ax, Clock& clock, const AxElement& menu,
                        std::vector<std::string>& stack, std::vector<AppMenuEntry>& entries, int depth,
                        std::uint64_t deadline_ms);

// Presses the command found by its titles in the frontmost application, which must be the named one when
// a name is given.
BackendStatus press_menu_item(const AxPorts& ports, std::string_view application,
                              const std::vector<std::string>& path);

}  // namespace zx
