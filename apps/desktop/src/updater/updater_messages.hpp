#pragma once

// User-facing texts of the desktop updater commands (the updater core's own are in update_messages.hpp).

#include <string_view>

namespace zx::updater_msg {

// A command argument of the wrong JSON type: prefix, argument name, separator, the reader's text.
inline constexpr std::string_view kBadArgumentPrefix = "命令参数无效：";
inline constexpr std::string_view kBadArgumentSeparator = "：";

}  // namespace zx::updater_msg
