#pragma once

// What the tray menu's items do: open the main window or one of its pages, switch remote or profile,
// pause or resume all remotes, stop voice, cycle profiles, end phone connections, open a permission pane
// and quit. Outcomes reach the user as toasts; the engine lock is held only around the engine calls.

#include <string_view>

#include "shell/shell.hpp"

namespace zx {

void handle_tray_menu_event(Shell& shell, std::string_view id);
// The tray's menu handler registered at setup.
void on_tray_event(Shell& shell, std::string_view id);

}  // namespace zx
