#pragma once

// The application context: the two windows, the pages' security policy, capabilities and package facts.

#include <filesystem>

#include "shell/shell.hpp"

namespace zx {

// "main" (the main window, shown by default) and "hud" (transparent, undecorated, always on top, not
// focusable, created hidden).
AppContext build_app_context(const std::filesystem::path& frontend_dir);

// With a hidden start the window "main" is created hidden too.
void hide_main_window_declaration(AppContext& context);

}  // namespace zx
