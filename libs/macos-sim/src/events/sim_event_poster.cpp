/*
 * Implements the in-memory event port. Every method locks one mutex. Each creation call first
 * checks the scripted failures through creation_allowed. post keeps each event in a bounded deque,
 * stamped with the twin's clock, and moves the pointer for mouse types. When a log path is set,
 * post also appends one JSON line per event. Combined-session counters take in scheduled bumps
 * lazily, only when they are read. The script setters change what the later port calls answer, and
 * the inspect methods copy state out under the same lock.
 */
#include "events/sim_event_poster.hpp"

#include <algorithm>
#include <string>

#include "test_hooks/sim_test_hooks.hpp"

namespace zx {

// A limit of 0 becomes 1, so post always keeps at least the most recent event.
SimEventPoster::SimEventPoster(Clock& clock, std::size_t record_limit)
    : clock_(clock), record_limit_(std::max<std::size_t>(record_limit, 1)) {}

// Called with the mutex held. A permanent failure wins over a countdown. With
// fail_creation_after(Mouse, 2), calls one and two take the count from 2 to 1 to 0 and succeed.
// Call three sees 0, erases the entry and fails. Call four succeeds again.
bool SimEventPoster::creation_allowed(EventClass event_class) {
  if (failing_.contains(event_class)) return false;
  auto it = fail_after_.find(event_class);
  if (it == fail_after_.end()) return true;
  if (it->second == 0) {
    fail_after_.erase(it);
    return false;
  }
  --it->second;
  return true;
}

std::optional<SyntheticEvent> SimEventPoster::create_keyboard_event(std::uint16_t key_code, bool down) {
  std::lock_guard lock(mutex_);
  if (!creation_allowed(EventClass::Keyboard)) return std::nullopt;
  SyntheticEvent event;
  event.type = down ? kEventKeyDown : kEventKeyUp;
  event.key_code = key_code;
  return event;
}

// The type and button are stored as given, without checking that they form a mouse event.
std::optional<SyntheticEvent> SimEventPoster::create_mouse_event(std::uint32_t type, ScreenPoint at,
                                                                 std::uint32_t button) {
  std::lock_guard lock(mutex_);
  if (!creation_allowed(EventClass::Mouse)) return std::nullopt;
  SyntheticEvent event;
  event.type = type;
  event.location = at;
  event.mouse_button = button;
  return event;
}

std::optional<SyntheticEvent> SimEventPoster::create_scroll_wheel_event(std::int32_t lines) {
  std::lock_guard lock(mutex_);
  if (!creation_allowed(EventClass::Scroll)) return std::nullopt;
  SyntheticEvent event;
  event.type = kEventScrollWheel;
  // Only the line field is set and the pixel marker stays unset, so the log reports this event as
  // "lines".
  event.set_integer_field(kFieldScrollWheelDeltaAxis1, lines);
  return event;
}

std::optional<SyntheticEvent> SimEventPoster::create_pixel_scroll_wheel_event(std::int32_t pixels) {
  std::lock_guard lock(mutex_);
  if (!creation_allowed(EventClass::Scroll)) return std::nullopt;
  SyntheticEvent event;
  event.type = kEventScrollWheel;
  event.set_integer_field(kFieldScrollWheelPointDeltaAxis1, pixels);
  // The marker is what posted_event_log_line checks to choose between "pixels" and "lines".
  event.set_integer_field(kFieldScrollWheelPixelUnits, 1);
  return event;
}

// Scheduled bumps are applied only here, when a counter is read. The multimap is ordered by time,
// so the loop stops at the first entry still in the future. After bump_counter_at(500, t), a read
// at clock 499 answers 0 and a read at 500 answers 1. A type never bumped answers 0.
std::uint32_t SimEventPoster::combined_session_counter(std::uint32_t event_type) {
  std::lock_guard lock(mutex_);
  const std::uint64_t now = clock_.now_ms();
  while (!scheduled_bumps_.empty() && scheduled_bumps_.begin()->first <= now) {
    ++counters_[scheduled_bumps_.begin()->second];
    scheduled_bumps_.erase(scheduled_bumps_.begin());
  }
  auto it = counters_.find(event_type);
  return it == counters_.end() ? 0 : it->second;
}

// Always succeeds. It moves the pointer and records the warp, but adds nothing to posted().
bool SimEventPoster::warp_cursor(ScreenPoint at) {
  std::lock_guard lock(mutex_);
  pointer_ = at;
  warps_.emplace_back(at, clock_.now_ms());
  return true;
}

void SimEventPoster::bump_counter(std::uint32_t event_type) {
  std::lock_guard lock(mutex_);
  ++counters_[event_type];
}

// Several bumps at the same time each stay in the multimap and each add one when they come due.
void SimEventPoster::bump_counter_at(std::uint64_t at_ms, std::uint32_t event_type) {
  std::lock_guard lock(mutex_);
  scheduled_bumps_.emplace(at_ms, event_type);
}

std::vector<std::pair<ScreenPoint, std::uint64_t>> SimEventPoster::warps() const {
  std::lock_guard lock(mutex_);
  return warps_;
}

bool SimEventPoster::system_defined_events_available() {
  std::lock_guard lock(mutex_);
  return !system_defined_missing_;
}

std::optional<SyntheticEvent> SimEventPoster::create_system_defined_event(
    const SystemDefinedEventSpec& spec) {
  std::lock_guard lock(mutex_);
  // The missing-class check comes first, so while the class is missing no creation_allowed
  // countdown is used up.
  if (system_defined_missing_ || !creation_allowed(EventClass::SystemDefined)) return std::nullopt;
  SyntheticEvent event;
  event.type = kEventSystemDefined;
  event.location = spec.location;
  event.flags = spec.modifier_flags;
  // Location and flags are copied into the event's own fields, and the whole spec is kept as well.
  event.system = spec;
  return event;
}

void SimEventPoster::post(const SyntheticEvent& event) {
  std::lock_guard lock(mutex_);
  // Only mouse types move the pointer; key, scroll and system-defined posts leave it where it is.
  switch (event.type) {
    case kEventLeftMouseDown:
    case kEventLeftMouseUp:
    case kEventRightMouseDown:
    case kEventRightMouseUp:
    case kEventMouseMoved:
    case kEventLeftMouseDragged:
    case kEventOtherMouseDown:
    case kEventOtherMouseUp:
      pointer_ = event.location;
      break;
    default:
      break;
  }
  // The oldest event is dropped when the deque is full. Since each post adds one event and the
  // limit is at least 1, the size never passes the limit.
  if (posted_.size() == record_limit_) posted_.pop_front();
  posted_.push_back(PostedEvent{event, clock_.now_ms()});
  // The line is written with the mutex held, so the file lists events in post order. The twin
  // clock (at_ms) and the wall clock are both recorded.
  if (!event_log_.empty())
    append_sim_log_line(event_log_, posted_event_log_line(posted_.back(), wall_clock_ms()));
}

// An empty path switches the log off, since post checks for emptiness.
void SimEventPoster::set_event_log(std::string path) {
  std::lock_guard lock(mutex_);
  event_log_ = std::move(path);
}

namespace {

// Encodes one code point as 1 to 4 bytes chosen by range. For example, U+00E9 gives 0xC3 then 0xA9
// (0xC0|3 and 0x80|0x29).
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The typed text as a JSON string: UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD), escaped.
std::string json_text(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a high and a low surrogate and skips past the low one. For example, D83D then DE00
      // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A high surrogate with no low one after it, or a stray low surrogate, becomes U+FFFD.
      code = 0xFFFD;
    }
    if (code == '"' || code == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(code));
    } else if (code < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[code >> 4]);
      out.push_back(kHex[code & 0xF]);
    } else {
      append_utf8(out, code);
    }
  }
  out.push_back('"');
  return out;
}

std::string number(double value) {
  // std::to_string writes fixed notation with six decimals, so 12.5 becomes "12.500000".
  std::string text = std::to_string(value);
  return text;
}

}  // namespace

// Builds the JSON object by joining strings: the common keys, then the keys of the type, then
// flags. A key-down of code 0 with no text gives
// {"wall_ms":W,"at_ms":A,"type":10,"key_code":0,"down":true,"flags":0}.
std::string posted_event_log_line(const PostedEvent& posted, std::uint64_t wall_ms) {
  const SyntheticEvent& event = posted.event;
  std::string line = "{\"wall_ms\":" + std::to_string(wall_ms) +
                     ",\"at_ms\":" + std::to_string(posted.at_ms) + ",\"type\":" + std::to_string(event.type);
  switch (event.type) {
    case kEventKeyDown:
    case kEventKeyUp:
      line += ",\"key_code\":" + std::to_string(event.key_code) + ",\"down\":";
      line += event.type == kEventKeyDown ? "true" : "false";
      // "text" appears only when a unicode string was set on the event.
      if (!event.unicode.empty()) line += ",\"text\":" + json_text(event.unicode);
      break;
    case kEventScrollWheel:
      // Pixel events also log the event location; the pixel creator leaves it at 0,0 unless the
      // caller sets it.
      if (event.integer_field(kFieldScrollWheelPixelUnits) != 0) {
        line += ",\"pixels\":" + std::to_string(event.integer_field(kFieldScrollWheelPointDeltaAxis1)) +
                ",\"x\":" + std::to_string(event.location.x) + ",\"y\":" + std::to_string(event.location.y);
      } else {
        line += ",\"lines\":" + std::to_string(event.integer_field(kFieldScrollWheelDeltaAxis1));
      }
      break;
    // System-defined events log only the common keys and flags.
    case kEventSystemDefined:
      break;
    // Mouse types and any other unlisted type log location and button.
    default:
      line += ",\"x\":" + number(event.location.x) + ",\"y\":" + number(event.location.y) +
              ",\"button\":" + std::to_string(event.mouse_button);
      break;
  }
  line += ",\"flags\":" + std::to_string(event.flags) + "}";
  return line;
}

std::optional<ScreenPoint> SimEventPoster::null_event_location() {
  std::lock_guard lock(mutex_);
  if (null_event_fails_) return std::nullopt;
  // The answer is the current pointer, which mouse posts, warps and set_pointer all update.
  return pointer_;
}

std::expected<std::vector<DisplayBounds>, std::int32_t> SimEventPoster::active_displays(std::uint32_t max) {
  std::lock_guard lock(mutex_);
  // A scripted error is answered in place of the list until set_displays clears it.
  if (displays_error_) return std::unexpected(*displays_error_);
  std::vector<DisplayBounds> list = displays_;
  // The list is cut to `max`, so max 0 answers an empty list. Unless scripted, there is one 1440
  // by 900 display at the origin.
  if (list.size() > max) list.resize(max);
  return list;
}

bool SimEventPoster::symbolic_hotkey_enabled(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = hotkeys_.find(id);
  // An id never scripted counts as switched off.
  return it != hotkeys_.end() && it->second.enabled;
}

std::optional<SymbolicHotkey> SimEventPoster::symbolic_hotkey_value(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = hotkeys_.find(id);
  // An id never scripted answers a zeroed hotkey. A scripted hotkey with no value answers nothing.
  if (it == hotkeys_.end()) return SymbolicHotkey{};
  return it->second.value;
}

bool SimEventPoster::preflight_listen_event_access() {
  std::lock_guard lock(mutex_);
  return listen_preflight_;
}

void SimEventPoster::request_listen_event_access() {
  std::lock_guard lock(mutex_);
  // Only counts the requests; the preflight and HID answers change only through set_listen_access.
  ++listen_requests_;
}

std::int32_t SimEventPoster::hid_check_listen_access() {
  std::lock_guard lock(mutex_);
  return listen_hid_check_;
}

void SimEventPoster::set_listen_access(bool preflight, std::int32_t hid_check) {
  std::lock_guard lock(mutex_);
  listen_preflight_ = preflight;
  listen_hid_check_ = hid_check;
}

int SimEventPoster::listen_access_requests() const {
  std::lock_guard lock(mutex_);
  return listen_requests_;
}

// Separate from any countdown: clearing the permanent failure leaves a pending fail_creation_after
// in place.
void SimEventPoster::set_creation_fails(EventClass event_class, bool fails) {
  std::lock_guard lock(mutex_);
  if (fails) {
    failing_.insert(event_class);
  } else {
    failing_.erase(event_class);
  }
}

void SimEventPoster::fail_creation_after(EventClass event_class, int successes) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier countdown. A negative count becomes 0, so the very next creation of the
  // class fails.
  fail_after_[event_class] = std::max(successes, 0);
}

void SimEventPoster::set_system_defined_class_missing(bool missing) {
  std::lock_guard lock(mutex_);
  system_defined_missing_ = missing;
}

void SimEventPoster::set_pointer(ScreenPoint at) {
  std::lock_guard lock(mutex_);
  pointer_ = at;
}

void SimEventPoster::set_null_event_fails(bool fails) {
  std::lock_guard lock(mutex_);
  null_event_fails_ = fails;
}

void SimEventPoster::set_displays(std::vector<DisplayBounds> displays) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
  // Setting a list also clears a scripted error.
  displays_error_.reset();
}

void SimEventPoster::set_displays_error(std::int32_t error) {
  std::lock_guard lock(mutex_);
  displays_error_ = error;
}

void SimEventPoster::set_hotkey(std::uint32_t id, ScriptedHotkey hotkey) {
  std::lock_guard lock(mutex_);
  hotkeys_[id] = hotkey;
}

std::vector<PostedEvent> SimEventPoster::posted() const {
  std::lock_guard lock(mutex_);
  // Copies oldest first.
  return {posted_.begin(), posted_.end()};
}

void SimEventPoster::clear_posted() {
  std::lock_guard lock(mutex_);
  // Leaves the pointer, counters and warps as they are.
  posted_.clear();
}

ScreenPoint SimEventPoster::pointer() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

}  // namespace zx
