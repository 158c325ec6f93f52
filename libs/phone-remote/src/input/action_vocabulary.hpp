#pragma once

// The common actions a phone names ("copy", "volume_up", "screenshot_full", ...) and what each becomes on
// this kind of computer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

struct CommonAction {
  enum class Kind : std::uint8_t { Keys, Media, Scroll, SystemShortcut, Open, Lock };
  Kind kind = Kind::Keys;
  // Keys: the combination; SystemShortcut: the fallback keys when the user has no such shortcut.
  std::vector<std::string> keys;
  std::uint8_t media_code = 0;
  std::int32_t scroll_lines = 0;
  // SystemShortcut: the shortcut's name; Open: the target.
  std::string name;
  bool operator==(const CommonAction&) const = default;
};

// Nothing for a name this kind of computer has no translation for.
std::optional<CommonAction> action_for_name(std::string_view name, bool macos);

// Every common action name, in the order phones are told them.
std::span<const std::string_view> all_common_action_names();

// The names offered to a phone by a host naming its platform `os_name` ("macos", "linux", other).
std::vector<std::string> common_actions_for(std::string_view os_name);

}  // namespace zx
