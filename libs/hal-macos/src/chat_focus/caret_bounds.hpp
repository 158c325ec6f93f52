#pragma once

// Where the overlay should stand: the frontmost application's focused text element, its caret (the
// bounds of the selected range) and its focused window. Runs on the caller's thread.

#include "accessibility/ax_ports.hpp"
#include "backend/backend_records.hpp"

namespace zx {

inline constexpr float kCaretAxTimeoutSeconds = 0.12f;

FocusGeometry caret_bounds(const AxPorts& ports);

}  // namespace zx
