#pragma once

// The application context: the two windows, the pages' security policy, capabilities, package facts and
// the default window icon.

#include "shell/shell.hpp"

namespace zx {

// "main" (the main window, shown by default, 1280 x 840, at least 1160 x 700) and "hud" (560 x 420,
// transparent, undecorated, always on top, not focusable, created hidden). A version text that does not
// parse is a build defect: the program stops before any window exists.
AppContext build_app_context();

// With a hidden start the window "main" is created hidden too.
void hide_main_window_declaration(AppContext& context);

}  // namespace zx
