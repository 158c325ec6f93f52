/*
 * Bundles references to each platform service the backend acts through, so an operation takes one
 * value instead of many. The three helpers build the narrower key-output, mouse-output and
 * accessibility views from these same references.
 */
#pragma once

// Everything the backend's operations act through, as one view handed to each operation.

#include "accessibility/accessibility_tree.hpp"
#include "accessibility/ax_ports.hpp"
#include "audio_hal/audio_hal.hpp"
#include "backend/mouse_output.hpp"
#include "backend/scroll_direction.hpp"
#include "backend/system_tools.hpp"
#include "base/clock.hpp"
#include "events/event_poster.hpp"
#include "keys/key_output.hpp"
#include "workspace/workspace.hpp"

namespace zx {

// Holds only references, so a MacPorts must not outlive the objects it was built from.
struct MacPorts {
  EventPoster& events;
  AccessibilityTree& accessibility;
  Workspace& workspace;
  AudioHal& audio;
  Clock& clock;
  KeyOutputState& keys;
  ClickState& clicks;
  ScrollDirectionCache& scroll_direction;
  const ToolRoot& tools;

  KeyOutput key_output() const { return {events, keys, clock}; }
  MouseOutput mouse_output() const { return {events, clicks, clock}; }
  AxPorts ax_ports() const { return {accessibility, workspace, events, clock}; }
};

}  // namespace zx
