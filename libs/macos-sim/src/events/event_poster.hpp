#pragma once

// The window server's event services as the backend uses them: synthetic keyboard, mouse, scroll-wheel and
// system-defined events posted into the HID event stream, the pointer location, the active displays and
// the user's symbolic hotkeys. Numbers are those of the platform (event types, field ids, flag masks), so
// code written against this port reads like code written against the platform.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zx {

// Event types.
inline constexpr std::uint32_t kEventLeftMouseDown = 1;
inline constexpr std::uint32_t kEventLeftMouseUp = 2;
inline constexpr std::uint32_t kEventRightMouseDown = 3;
inline constexpr std::uint32_t kEventRightMouseUp = 4;
inline constexpr std::uint32_t kEventMouseMoved = 5;
inline constexpr std::uint32_t kEventLeftMouseDragged = 6;
inline constexpr std::uint32_t kEventKeyDown = 10;
inline constexpr std::uint32_t kEventKeyUp = 11;
inline constexpr std::uint32_t kEventSystemDefined = 14;
inline constexpr std::uint32_t kEventScrollWheel = 22;
inline constexpr std::uint32_t kEventOtherMouseDown = 25;
inline constexpr std::uint32_t kEventOtherMouseUp = 26;

// Mouse buttons.
inline constexpr std::uint32_t kMouseButtonLeft = 0;
inline constexpr std::uint32_t kMouseButtonRight = 1;
inline constexpr std::uint32_t kMouseButtonCenter = 2;

// Integer fields.
inline constexpr std::uint32_t kFieldMouseClickState = 1;
inline constexpr std::uint32_t kFieldMouseDeltaX = 4;
inline constexpr std::uint32_t kFieldMouseDeltaY = 5;
inline constexpr std::uint32_t kFieldKeyboardAutorepeat = 8;
inline constexpr std::uint32_t kFieldScrollWheelDeltaAxis1 = 11;
inline constexpr std::uint32_t kFieldScrollWheelPointDeltaAxis1 = 96;
// Set to 1 on scroll-wheel events created in pixel units (the twin's own record of the unit).
inline constexpr std::uint32_t kFieldScrollWheelPixelUnits = 0x10000;

// A point in global display coordinates (points, origin at the top-left of the main display).
struct ScreenPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const ScreenPoint&) const = default;
};

struct DisplayBounds {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const DisplayBounds&) const = default;
};

// What the application kit's "other event" constructor takes for a system-defined event.
struct SystemDefinedEventSpec {
  ScreenPoint location;
  std::uint64_t modifier_flags = 0;
  double timestamp = 0.0;
  std::int64_t window_number = 0;
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = 0;
  bool operator==(const SystemDefinedEventSpec&) const = default;
};

// One created event. Creating never posts; the caller sets flags and fields, then posts it.
struct SyntheticEvent {
  std::uint32_t type = 0;
  std::uint16_t key_code = 0;      // keyboard events
  ScreenPoint location;            // mouse events
  std::uint32_t mouse_button = 0;  // mouse events
  std::uint64_t flags = 0;         // the event's modifier flags
  std::map<std::uint32_t, std::int64_t> fields;
  std::u16string unicode;         // keyboard events: the text the event types
  SystemDefinedEventSpec system;  // system-defined events

  void set_flags(std::uint64_t value) { flags = value; }
  void set_integer_field(std::uint32_t field, std::int64_t value) { fields[field] = value; }
  // 0 for a field never set.
  std::int64_t integer_field(std::uint32_t field) const {
    auto it = fields.find(field);
    return it == fields.end() ? 0 : it->second;
  }
  void set_unicode_string(std::u16string_view text) { unicode = text; }
  bool operator==(const SyntheticEvent&) const = default;
};

// A hotkey as the window server stores it.
struct SymbolicHotkey {
  std::uint16_t character = 0;
  std::uint16_t key_code = 0;
  std::uint32_t modifier_flags = 0;
  bool operator==(const SymbolicHotkey&) const = default;
};

// Every creation can fail (the window server refuses or the process lacks the right), answering nothing.
// Any thread may use the port.
class EventPoster {
 public:
  virtual ~EventPoster() = default;

  virtual std::optional<SyntheticEvent> create_keyboard_event(std::uint16_t key_code, bool down) = 0;
  virtual std::optional<SyntheticEvent> create_mouse_event(std::uint32_t type, ScreenPoint at,
                                                           std::uint32_t button) = 0;
  // A line-unit scroll-wheel event with one wheel.
  virtual std::optional<SyntheticEvent> create_scroll_wheel_event(std::int32_t lines) = 0;
  // A pixel-unit scroll-wheel event with one wheel.
  virtual std::optional<SyntheticEvent> create_pixel_scroll_wheel_event(std::int32_t pixels) = 0;
  // How many events of the type the combined session has seen since it began (key-down, mouse-down,
  // scroll-wheel ...).
  virtual std::uint32_t combined_session_counter(std::uint32_t event_type) = 0;
  // Moves the pointer without posting an event; false when the window server refuses.
  virtual bool warp_cursor(ScreenPoint at) = 0;
  // False when the application kit's event class or one of its selectors cannot be looked up.
  virtual bool system_defined_events_available() = 0;
  virtual std::optional<SyntheticEvent> create_system_defined_event(const SystemDefinedEventSpec& spec) = 0;
  // Posts at the HID event tap.
  virtual void post(const SyntheticEvent& event) = 0;

  // The location of a freshly created event without a source; nothing when it cannot be created.
  virtual std::optional<ScreenPoint> null_event_location() = 0;
  // The bounds of up to `max` active displays in the system's order, or the error code of the call.
  virtual std::expected<std::vector<DisplayBounds>, std::int32_t> active_displays(std::uint32_t max) = 0;

  // Whether the user's symbolic hotkey is switched on.
  virtual bool symbolic_hotkey_enabled(std::uint32_t id) = 0;
  // The hotkey's key and modifiers; nothing when the call answers an error.
  virtual std::optional<SymbolicHotkey> symbolic_hotkey_value(std::uint32_t id) = 0;

  // Listen access (Input Monitoring): the event services' preflight, their request (which may show the
  // system's prompt), and the HID manager's check for listen events (0 granted, 1 denied, 2 unknown).
  virtual bool preflight_listen_event_access() = 0;
  virtual void request_listen_event_access() = 0;
  virtual std::int32_t hid_check_listen_access() = 0;
};

}  // namespace zx
