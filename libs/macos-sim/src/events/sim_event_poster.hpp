#pragma once

// The in-memory twin of the event port: a test scripts what the window server answers (failing
// creations, the pointer, the displays, the hotkeys) and reads back every posted event with its fields
// and the clock time of the post. Posted mouse events move the pointer, as on the Mac.

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "base/clock.hpp"
#include "events/event_poster.hpp"

namespace zx {

// The classes of event creation a test can make fail.
enum class EventClass { Keyboard, Mouse, Scroll, SystemDefined };

struct PostedEvent {
  SyntheticEvent event;
  std::uint64_t at_ms = 0;
};

struct ScriptedHotkey {
  bool enabled = false;
  std::optional<SymbolicHotkey> value;  // nothing: reading it fails
};

class SimEventPoster final : public EventPoster {
 public:
  // `clock` stamps each post; it must outlive the twin. At most `record_limit` posts are kept (the oldest
  // go first), so a long-running program on the twin does not grow without bound.
  explicit SimEventPoster(Clock& clock, std::size_t record_limit = 100000);

  std::optional<SyntheticEvent> create_keyboard_event(std::uint16_t key_code, bool down) override;
  std::optional<SyntheticEvent> create_mouse_event(std::uint32_t type, ScreenPoint at,
                                                   std::uint32_t button) override;
  std::optional<SyntheticEvent> create_scroll_wheel_event(std::int32_t lines) override;
  std::optional<SyntheticEvent> create_pixel_scroll_wheel_event(std::int32_t pixels) override;
  std::uint32_t combined_session_counter(std::uint32_t event_type) override;
  bool warp_cursor(ScreenPoint at) override;
  bool system_defined_events_available() override;
  std::optional<SyntheticEvent> create_system_defined_event(const SystemDefinedEventSpec& spec) override;
  void post(const SyntheticEvent& event) override;
  std::optional<ScreenPoint> null_event_location() override;
  std::expected<std::vector<DisplayBounds>, std::int32_t> active_displays(std::uint32_t max) override;
  bool symbolic_hotkey_enabled(std::uint32_t id) override;
  std::optional<SymbolicHotkey> symbolic_hotkey_value(std::uint32_t id) override;
  bool preflight_listen_event_access() override;
  void request_listen_event_access() override;
  std::int32_t hid_check_listen_access() override;

  // ---- Script ----
  void set_creation_fails(EventClass event_class, bool fails);
  // Fails only the creation after `successes` more successful ones of that class.
  void fail_creation_after(EventClass event_class, int successes);
  void set_system_defined_class_missing(bool missing);
  void set_pointer(ScreenPoint at);
  void set_null_event_fails(bool fails);
  void set_displays(std::vector<DisplayBounds> displays);
  void set_displays_error(std::int32_t error);
  void set_hotkey(std::uint32_t id, ScriptedHotkey hotkey);
  void set_listen_access(bool preflight, std::int32_t hid_check);
  // Raises the combined-session counter of an event type by one, now or once the clock reaches `at_ms`.
  void bump_counter(std::uint32_t event_type);
  void bump_counter_at(std::uint64_t at_ms, std::uint32_t event_type);
  // Also appends every posted event to `path` as one JSON line (the program's end-to-end log): "wall_ms"
  // (wall clock), "at_ms" (the twin's clock), "type", and the fields the type carries.
  void set_event_log(std::string path);

  // ---- Inspect ----
  std::vector<PostedEvent> posted() const;
  void clear_posted();
  ScreenPoint pointer() const;
  // Every cursor warp with the clock time it happened.
  std::vector<std::pair<ScreenPoint, std::uint64_t>> warps() const;
  int listen_access_requests() const;

 private:
  bool creation_allowed(EventClass event_class);

  Clock& clock_;
  const std::size_t record_limit_;
  mutable std::mutex mutex_;
  std::deque<PostedEvent> posted_;
  std::set<EventClass> failing_;
  std::map<EventClass, int> fail_after_;
  bool system_defined_missing_ = false;
  ScreenPoint pointer_;
  bool null_event_fails_ = false;
  std::vector<DisplayBounds> displays_{{0.0, 0.0, 1440.0, 900.0}};
  std::optional<std::int32_t> displays_error_;
  std::map<std::uint32_t, ScriptedHotkey> hotkeys_;
  bool listen_preflight_ = true;
  std::int32_t listen_hid_check_ = 0;
  int listen_requests_ = 0;
  std::string event_log_;
  std::map<std::uint32_t, std::uint32_t> counters_;
  std::multimap<std::uint64_t, std::uint32_t> scheduled_bumps_;
  std::vector<std::pair<ScreenPoint, std::uint64_t>> warps_;
};

// One posted event as a line of the end-to-end log (without the line feed).
std::string posted_event_log_line(const PostedEvent& posted, std::uint64_t wall_ms);

}  // namespace zx
