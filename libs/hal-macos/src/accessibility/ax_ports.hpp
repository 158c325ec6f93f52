#pragma once

// What the accessibility operations act through, as one view: the element tree, the workspace, the event
// port (for the pointer) and the clock that bounds every walk.

#include "accessibility/accessibility_tree.hpp"
#include "base/clock.hpp"
#include "events/event_poster.hpp"
#include "workspace/workspace.hpp"

namespace zx {

struct AxPorts {
  AccessibilityTree& ax;
  Workspace& workspace;
  EventPoster& events;
  Clock& clock;
};

}  // namespace zx
