#pragma once

// The front-end command `set_ui_locale`: the front end tells the native side which language its pages
// use; the tray, its tooltip and the main window's title follow unless the library setting decides.

#include <string>
#include <string_view>

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// Stores the override, emits "zentravox://locale-changed" with {"locale": locale} unchanged and asks for a
// tray refresh. Answers "null".
std::string set_ui_locale(Shell& shell, LiveRuntime& runtime, std::string_view locale);

}  // namespace zx
