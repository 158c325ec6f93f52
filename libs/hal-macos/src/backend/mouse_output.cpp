/*
 * Turns button, double-click and relative-move requests into posted mouse events at the current
 * pointer position. Left presses and releases go through the shared ClickState, under its mutex,
 * to number the clicks of a series. The held-button flag set there makes later moves post drag
 * events instead of plain moves. Moves are clamped onto the nearest active display before posting,
 * yet still carry the requested deltas.
 */
#include "backend/mouse_output.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "backend/mac_backend_messages.hpp"

namespace zx {
namespace {

std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// On a press, the count grows when the press comes within kClickSeriesMs and kClickSeriesDistance
// of the last record: a press 300 ms after a release, 3 points away, after count 1 gives 2, and a
// fourth quick press stays at 3. A release keeps the count and only moves the reference time and
// point; a release with no record counts 1.
int left_click_count(ClickState& clicks, std::uint64_t now, ScreenPoint at, bool down) {
  std::lock_guard lock(clicks.mutex);
  auto& last = clicks.last;
  if (down) {
    int count = 1;
    if (last) {
      // A clock reading earlier than the recorded time counts as soon, so a backward clock jump
      // does not break a series.
      const bool soon = now < last->at_ms || now - last->at_ms <= kClickSeriesMs;
      const bool near = std::hypot(at.x - last->at.x, at.y - last->at.y) <= kClickSeriesDistance;
      if (soon && near) count = std::min(last->count + 1, kMaxClickCount);
    }
    last = ClickState::Click{now, at, count};
    return count;
  }
  if (!last) return 1;
  // The series is timed from the release: the next press has 450 ms from here.
  last->at_ms = now;
  last->at = at;
  return last->count;
}

// The destination of a move: the target itself when it lies on a display, else the nearest point of the
// nearest display (the earlier display wins ties); the target when no display can be read.
ScreenPoint keep_on_display(EventPoster& events, ScreenPoint target) {
  auto displays = events.active_displays(kMaxDisplays);
  if (!displays || displays->empty()) return target;
  std::optional<ScreenPoint> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const DisplayBounds& d : *displays) {
    // The negated form also rejects NaN sizes, not just zero or negative ones.
    if (!(d.width > 0.0) || !(d.height > 0.0)) continue;
    // Clamps into [origin, origin + size − 1]: on a display at x 0 with width 1920, x 2000 becomes
    // 1919.
    const ScreenPoint clamped{std::clamp(target.x, d.x, d.x + std::max(d.width - 1.0, 0.0)),
                              std::clamp(target.y, d.y, d.y + std::max(d.height - 1.0, 0.0))};
    const double dx = clamped.x - target.x;
    const double dy = clamped.y - target.y;
    // Squared distance is enough for comparing displays.
    const double distance = dx * dx + dy * dy;
    // Zero distance means the target already lies on this display, which ends the search at once.
    if (distance == 0.0) return clamped;
    if (distance < best_distance) {
      best_distance = distance;
      best = clamped;
    }
  }
  return best.value_or(target);
}

}  // namespace

ClickState& process_click_state() {
  static ClickState state;
  return state;
}

ScreenPoint current_mouse_location(EventPoster& events) {
  return events.null_event_location().value_or(ScreenPoint{});
}

// Double takes the same path as Left here: one press or release with a counted click state, not a
// complete double click.
BackendStatus mouse_button(const MouseOutput& out, MouseButton button, bool down) {
  const ScreenPoint at = current_mouse_location(out.events);
  if (button == MouseButton::Left || button == MouseButton::Double) {
    const int count = left_click_count(out.clicks, out.clock.now_ms(), at, down);
    auto event =
        out.events.create_mouse_event(down ? kEventLeftMouseDown : kEventLeftMouseUp, at, kMouseButtonLeft);
    if (!event) return fail(mac_msg::kMouseFailed);
    event->set_integer_field(kFieldMouseClickState, count);
    out.events.post(*event);
    // Recorded after posting, so a following move_mouse_by drags while the press is held.
    out.clicks.left_button_held.store(down);
    return {};
  }
  const bool right = button == MouseButton::Right;
  const std::uint32_t type = right ? (down ? kEventRightMouseDown : kEventRightMouseUp)
                                   : (down ? kEventOtherMouseDown : kEventOtherMouseUp);
  auto event = out.events.create_mouse_event(type, at, right ? kMouseButtonRight : kMouseButtonCenter);
  if (!event) return fail(mac_msg::kMouseFailed);
  out.events.post(*event);
  return {};
}

// Clears the held flag and the series first, so neither this pair nor the next press continues an
// earlier series, then posts down and up twice with click states 1 and 2. If event creation fails
// in the second round, the first click has already been posted.
BackendStatus double_click(const MouseOutput& out) {
  out.clicks.left_button_held.store(false);
  {
    std::lock_guard lock(out.clicks.mutex);
    out.clicks.last.reset();  // the next press starts a new series
  }
  const ScreenPoint at = current_mouse_location(out.events);
  for (const int state : {1, 2}) {
    auto down = out.events.create_mouse_event(kEventLeftMouseDown, at, kMouseButtonLeft);
    auto up = out.events.create_mouse_event(kEventLeftMouseUp, at, kMouseButtonLeft);
    if (!down || !up) return fail(mac_msg::kDoubleClickFailed);
    down->set_integer_field(kFieldMouseClickState, state);
    up->set_integer_field(kFieldMouseClickState, state);
    out.events.post(*down);
    out.events.post(*up);
  }
  return {};
}

BackendStatus move_mouse_by(const MouseOutput& out, std::int32_t dx, std::int32_t dy) {
  // A zero move posts nothing and succeeds.
  if (dx == 0 && dy == 0) return {};
  const ScreenPoint from = current_mouse_location(out.events);
  const ScreenPoint target{from.x + static_cast<double>(dx), from.y + static_cast<double>(dy)};
  const ScreenPoint destination = keep_on_display(out.events, target);
  const bool dragging = out.clicks.left_button_held.load();
  auto event = out.events.create_mouse_event(dragging ? kEventLeftMouseDragged : kEventMouseMoved,
                                             destination, kMouseButtonLeft);
  if (!event) return fail(mac_msg::kMouseMoveFailed);
  // The requested deltas, even when the destination was clamped: applications reading relative motion
  // (games, 3-D views) still see the user's intent.
  event->set_integer_field(kFieldMouseDeltaX, dx);
  event->set_integer_field(kFieldMouseDeltaY, dy);
  out.events.post(*event);
  return {};
}

}  // namespace zx
