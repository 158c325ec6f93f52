#pragma once

// Bringing the main window forward, and switching between a regular application (Dock icon) and an
// accessory one (menu bar only).

#include <string_view>

#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kHudWindow = "hud";

// Regular policy, then unminimize, show and focus "main"; nothing without that window; errors dropped.
void show_main_window(Shell& shell);
// A failure goes to stderr as "[Zentravox] activation policy: {}".
void set_activation_policy_logged(Shell& shell, bool regular);

}  // namespace zx
