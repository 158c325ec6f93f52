#pragma once

#include <string>
#include <string_view>

namespace zx {

// Text that came from outside (a reply of another process, a file) made safe to print on a terminal:
// C0 controls other than newline and tab, DEL and the C1 controls (U+0080..U+009F) become "\u{1b}"-style
// escapes, so no escape sequence reaches the terminal. Everything else, ill-formed bytes included, is kept.
std::string escape_terminal_controls(std::string_view text);

// The same for JSON text already written: DEL and C1 controls, which JSON allows raw inside strings,
// become \u007f-style escapes (C0 controls are escaped by every JSON writer already).
std::string escape_json_terminal_controls(std::string_view json_text);

}  // namespace zx
