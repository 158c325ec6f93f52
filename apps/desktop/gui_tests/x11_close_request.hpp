#pragma once

// What a window manager sends when the user clicks a window's close button (kept apart: Xlib's macros
// clash with other headers).

#include <string>

namespace zx {

// Sends WM_DELETE_WINDOW to the X window with this id; false when the display cannot be opened.
bool send_close_request(const std::string& window_id);

}  // namespace zx
