#pragma once

// The shell the program runs in: the window system's when a display is there, else the headless one.

#include <filesystem>
#include <memory>

#include "shell/shell.hpp"

namespace zx {

// True when neither DISPLAY nor WAYLAND_DISPLAY is set.
bool headless_environment();
std::unique_ptr<Shell> make_platform_shell();
// The embedded front end's folder beside the program.
std::filesystem::path frontend_assets_dir();

}  // namespace zx
