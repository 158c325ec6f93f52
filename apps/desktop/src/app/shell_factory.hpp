#pragma once

// The shell the program runs in: the window system's when a display is there, else the headless one.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace zx {

// True when neither DISPLAY nor WAYLAND_DISPLAY is set.
bool headless_environment();
// The headless shell finds its resources by the program's rule, and with the stand-ins' event-log hook
// set it logs every event it emits to the front end.
std::unique_ptr<Shell> make_platform_shell();
// One emitted event as a line of the end-to-end log: {"wall_ms":..,"emit":"<event>","payload":<json>}.
std::string headless_emit_log_line(std::string_view event, std::string_view payload_json,
                                   std::uint64_t wall_ms);

}  // namespace zx
