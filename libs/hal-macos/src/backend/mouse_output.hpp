#pragma once

// Synthetic mouse output: presses and releases at the pointer with click counting (two quick presses of a
// remote button are a double click), a complete double click, and relative moves that stay on a display
// and drag while the left button is held.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "backend/platform_backend.hpp"
#include "base/clock.hpp"
#include "events/event_poster.hpp"

namespace zx {

// The last left click and whether the left button is held. One per process in the program
// (process_click_state); tests make fresh ones.
class ClickState {
 public:
  struct Click {
    std::uint64_t at_ms = 0;
    ScreenPoint at;
    int count = 1;
  };

  std::mutex mutex;  // guards `last`
  std::optional<Click> last;
  std::atomic<bool> left_button_held{false};
};

ClickState& process_click_state();

struct MouseOutput {
  EventPoster& events;
  ClickState& clicks;
  Clock& clock;
};

// A click continues a series at most 450 ms after the previous left event and at most 8 points from it;
// the count stops at 3.
inline constexpr std::uint64_t kClickSeriesMs = 450;
inline constexpr double kClickSeriesDistance = 8.0;
inline constexpr int kMaxClickCount = 3;
inline constexpr std::uint32_t kMaxDisplays = 16;

// The pointer position read from a fresh event without a source; (0, 0) when none can be made.
ScreenPoint current_mouse_location(EventPoster& events);

// Buttons 0 and 1 take the left path with click counting, 2 the right button, every other value the
// middle ("other") button.
BackendStatus mouse_button(const MouseOutput& out, MouseButton button, bool down);
BackendStatus double_click(const MouseOutput& out);
BackendStatus move_mouse_by(const MouseOutput& out, std::int32_t dx, std::int32_t dy);

}  // namespace zx
