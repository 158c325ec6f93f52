/*
 * Serves the phone remote's input requests on the Mac. run_action maps the phone's action records
 * by kind onto the shared backend. Keyboard, pointer, wheel, media and symbolic-hotkey events are
 * built and posted through parts_.events. The clipboard and opening targets go through system
 * command-line tools run by run_process, while window operations and user shortcuts are forwarded
 * to the backend. Every failing step returns an error string filled from the phone_host_msg
 * templates, and nothing is retried.
 */
#include "phone_remote/desktop_phone_input_host.hpp"

#include <filesystem>
#include <limits>

#include "backend/mouse_output.hpp"
#include "backend/system_actions.hpp"
#include "keys/key_output.hpp"
#include "keys/mac_key_codes.hpp"
#include "phone_remote/phone_host_messages.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

// Event types and fields the backend's headers have no name for.
constexpr std::uint32_t kEventRightMouseDragged = 7;
constexpr std::uint32_t kEventOtherMouseDragged = 27;
constexpr std::uint32_t kFieldScrollWheelDeltaAxis2 = 12;

constexpr std::string_view kPbpasteTool = "/usr/bin/pbpaste";
constexpr std::string_view kShortcutsTool = "/usr/bin/shortcuts";

// The HID system's media key types of the phone's media codes 0..5.
constexpr std::int64_t kMediaKeyTypes[] = {0, 1, 7, 16, 17, 18};

// The error for an event that the event source could not create; `kind` names which kind of event
// failed.
std::unexpected<std::string> event_failed(std::string_view kind) {
  return std::unexpected(fill_message(phone_host_msg::kEventFailed, kind));
}

// Both clipboard tools run with a UTF-8 character type, so text passes through them as UTF-8.
EnvironmentEntries utf8_locale() {
  return {{"LC_CTYPE", "UTF-8"}};
}

// A missing key or a non-string value gives an empty string, which then matches no kind or target
// below.
std::string text_of(const nlohmann::json& action, std::string_view key) {
  const auto it = action.find(key);
  return it != action.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strips ASCII whitespace at both ends; for example, "  ab \n" becomes "ab", and all-whitespace
// input becomes empty.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Each display clamps the target into its last pixel inclusively (x through x+width-1), and the
// clamped point nearest the target by squared distance wins. For example, with displays
// (0,0,1440,900) and (1440,0,1920,1080), the target (1500,1000) clamps to (1439,899) on the first,
// at a distance of 61²+101², and stays (1500,1000) on the second, at distance 0, so the second
// wins.
ScreenPoint clamp_to_displays(ScreenPoint target, const std::vector<DisplayBounds>& displays) {
  std::optional<ScreenPoint> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const DisplayBounds& d : displays) {
    // Written as a negated comparison so a NaN size is skipped as well as zero or negative sizes.
    if (!(d.width > 0.0) || !(d.height > 0.0)) continue;
    const ScreenPoint clamped{std::clamp(target.x, d.x, d.x + d.width - 1.0),
                              std::clamp(target.y, d.y, d.y + d.height - 1.0)};
    const double dx = clamped.x - target.x;
    const double dy = clamped.y - target.y;
    const double distance = dx * dx + dy * dy;
    if (!best || distance < best_distance) {
      best = clamped;
      best_distance = distance;
    }
  }
  return best.value_or(target);
}

bool starts_with_url_scheme(std::string_view target) {
  const auto colon = target.find(':');
  // Requiring at least two characters rejects "C:" and a leading colon;
  // "x-apple.systempreferences:" passes, while "1ab:" fails on its first character.
  if (colon == std::string_view::npos || colon < 2) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(target[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = target[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

DesktopPhoneInputHost::DesktopPhoneInputHost(SharedBackend backend, MacBackendParts parts)
    : backend_(std::move(backend)), parts_(std::move(parts)) {}

std::string DesktopPhoneInputHost::os_name() {
  return "macos";
}

bool DesktopPhoneInputHost::input_permission_granted() {
  return backend_->permission_status().accessibility_granted;
}

bool DesktopPhoneInputHost::supports_act() {
  return true;
}

// A non-object action reports unsupported with an empty name, and an unknown kind reports it by
// name.
std::expected<void, std::string> DesktopPhoneInputHost::run_action(const nlohmann::json& action) {
  if (!action.is_object()) return std::unexpected(fill_message(phone_host_msg::kActionUnsupported, ""));
  const std::string kind = text_of(action, "kind");
  const std::string target = text_of(action, "target");
  if (kind == "file") return backend_->open_target(target, std::nullopt);
  if (kind == "toggle_app") return backend_->show_or_hide_app(target);
  if (kind == "minimize_window") return backend_->window_command(WindowCommand::Minimize);
  if (kind == "close_window") return backend_->window_command(WindowCommand::Close);
  if (kind == "quit_app") return backend_->window_command(WindowCommand::Quit);
  if (kind == "common") {
    // The app switcher is refused here before reaching the backend.
    if (target == "app_switcher")
      return std::unexpected(std::string(phone_host_msg::kAppSwitcherUnsupported));
    return backend_->run_system_action(target);
  }
  if (kind == "shortcut") {
    KeyNames keys;
    // Non-string entries are dropped silently, and a missing "keys" field leaves an empty list for
    // validate_shortcut_keys to judge.
    if (const auto it = action.find("keys"); it != action.end() && it->is_array()) {
      for (const auto& key : *it)
        if (key.is_string()) keys.push_back(key.get<std::string>());
    }
    const std::string platform = backend_->platform_name();
    if (auto valid = validate_shortcut_keys(keys, platform); !valid) return std::unexpected(valid.error());
    return backend_->press_key_combo(keys);
  }
  if (kind == "mac_shortcut") {
    // The trimmed name is the one that is both validated and run.
    const std::string name = trimmed(target);
    if (!is_valid_shortcut_name(name))
      return std::unexpected(std::string(phone_host_msg::kShortcutNameInvalid));
    return backend_->run_shortcut(name);
  }
  if (kind == "mouse") {
    if (target == "left_double") return backend_->double_click();
    MouseButton button = MouseButton::Left;
    if (target == "right") {
      button = MouseButton::Right;
    } else if (target == "middle") {
      button = MouseButton::Middle;
    } else if (target != "left") {
      return std::unexpected(std::string(phone_host_msg::kUnknownMouseButton));
    }
    // A button press is a down followed by an up; if the down fails, no up is sent.
    if (auto down = backend_->mouse_button(button, true); !down) return down;
    return backend_->mouse_button(button, false);
  }
  return std::unexpected(fill_message(phone_host_msg::kActionUnsupported, kind));
}

std::optional<std::string> DesktopPhoneInputHost::frontmost_app() {
  return backend_->frontmost_bundle_id();
}

std::expected<void, std::string> DesktopPhoneInputHost::key_event(std::string_view key, bool down,
                                                                  const std::vector<std::string>& modifiers) {
  const auto code = translate_key_name(key);
  if (!code) return std::unexpected(code.error());
  std::uint64_t flags = 0;
  // Only these four modifier names set flags; any other name is ignored.
  for (const std::string& modifier : modifiers)
    if (modifier == "ctrl" || modifier == "shift" || modifier == "alt" || modifier == "cmd")
      flags |= modifier_flags(modifier);
  // Flags that depend on the key code itself are added on top of the modifiers before being
  // applied to the event.
  flags |= key_class_flags(*code);
  auto event = parts_.events->create_keyboard_event(*code, down);
  if (!event) return event_failed(phone_host_msg::kKey);
  event->set_flags(flags);
  parts_.events->post(*event);
  return {};
}

std::expected<void, std::string> DesktopPhoneInputHost::media_key(std::uint8_t code) {
  if (!backend_->permission_status().accessibility_granted)
    return std::unexpected(std::string(phone_host_msg::kAccessibilityFirst));
  // Permission is checked first; after that, codes past the table's six entries succeed without
  // posting anything.
  if (code >= std::size(kMediaKeyTypes)) return {};
  if (!post_media_key_pair(*parts_.events, kMediaKeyTypes[code]))
    return std::unexpected(std::string(phone_host_msg::kMediaInitFailed));
  return {};
}

std::expected<void, std::string> DesktopPhoneInputHost::move_pointer(std::int32_t dx, std::int32_t dy,
                                                                     std::uint8_t drag_button) {
  const ScreenPoint from = current_mouse_location(*parts_.events);
  ScreenPoint target{from.x + dx, from.y + dy};
  // If the display list cannot be had, the unclamped target is used.
  if (const auto displays = parts_.events->active_displays(kMaxDisplays); displays)
    target = clamp_to_displays(target, *displays);
  std::uint32_t type = kEventMouseMoved;
  std::uint32_t button = kMouseButtonLeft;
  // drag_button 0, 1 and 2 choose the left, right and other drag types; any other value gives a
  // plain move, which keeps the left button.
  switch (drag_button) {
    case 0:
      type = kEventLeftMouseDragged;
      break;
    case 1:
      type = kEventRightMouseDragged;
      button = kMouseButtonRight;
      break;
    case 2:
      type = kEventOtherMouseDragged;
      button = kMouseButtonCenter;
      break;
    default:
      break;
  }
  auto event = parts_.events->create_mouse_event(type, target, button);
  if (!event) return event_failed(phone_host_msg::kMotion);
  // The deltas carry the requested dx and dy even when the position was clamped.
  event->set_integer_field(kFieldMouseDeltaX, dx);
  event->set_integer_field(kFieldMouseDeltaY, dy);
  parts_.events->post(*event);
  return {};
}

std::expected<void, std::string> DesktopPhoneInputHost::press_pointer_button(std::uint8_t button, bool down,
                                                                             std::int64_t click_count) {
  // Button 0 is left and 1 is right; every other number presses the centre button.
  std::uint32_t type = down ? kEventOtherMouseDown : kEventOtherMouseUp;
  std::uint32_t number = kMouseButtonCenter;
  if (button == 0) {
    type = down ? kEventLeftMouseDown : kEventLeftMouseUp;
    number = kMouseButtonLeft;
  } else if (button == 1) {
    type = down ? kEventRightMouseDown : kEventRightMouseUp;
    number = kMouseButtonRight;
  }
  auto event = parts_.events->create_mouse_event(type, current_mouse_location(*parts_.events), number);
  if (!event) return event_failed(phone_host_msg::kButton);
  // Click counts below 1 are sent as 1.
  event->set_integer_field(kFieldMouseClickState, std::max<std::int64_t>(click_count, 1));
  parts_.events->post(*event);
  return {};
}

std::optional<std::pair<double, double>> DesktopPhoneInputHost::pointer_location() {
  const ScreenPoint at = current_mouse_location(*parts_.events);
  return std::pair<double, double>{at.x, at.y};
}

std::expected<void, std::string> DesktopPhoneInputHost::scroll_pointer(std::int32_t dx, std::int32_t dy) {
  // One event carries both axes: dy on the primary wheel and dx on the second.
  auto event = parts_.events->create_scroll_wheel_event(dy);
  if (!event) return event_failed(phone_host_msg::kWheel);
  // The second wheel is the horizontal one.
  event->set_integer_field(kFieldScrollWheelDeltaAxis2, dx);
  parts_.events->post(*event);
  return {};
}

std::expected<std::string, std::string> DesktopPhoneInputHost::read_clipboard() {
  // Only a failure to start the tool is an error; the output is decoded lossily whatever the exit
  // status.
  auto output = run_process(parts_.tools.path(kPbpasteTool), {}, ProcessOptions{std::nullopt, utf8_locale()});
  if (!output) return std::unexpected(fill_message(phone_host_msg::kClipboardReadFailed, output.error()));
  return decode_utf8_lossy(output->stdout_bytes);
}

std::expected<void, std::string> DesktopPhoneInputHost::write_clipboard(std::string_view text) {
  auto output =
      run_process(parts_.tools.path(kPbcopyTool), {}, ProcessOptions{std::string(text), utf8_locale()});
  // Failure to start the tool and a failed exit give different messages; the text goes in on the
  // tool's standard input.
  if (!output)
    return std::unexpected(fill_message(phone_host_msg::kClipboardWriteFailedWith, output.error()));
  if (!output->succeeded()) return std::unexpected(std::string(phone_host_msg::kClipboardWriteFailed));
  return {};
}

std::expected<TypeTextOutcome, std::string> DesktopPhoneInputHost::type_text(std::string_view text) {
  // A successful backend call always reports Typed.
  if (auto typed = backend_->type_text(text, false); !typed) return std::unexpected(typed.error());
  return TypeTextOutcome::Typed;
}

std::expected<void, std::string> DesktopPhoneInputHost::lock_computer() {
  return backend_->run_system_action("lock_screen");
}

std::expected<void, std::string> DesktopPhoneInputHost::open_target(std::string_view target) {
  std::vector<std::string> args;
  std::error_code ec;
  // A filesystem error counts as the target not existing, so such a target falls through to the
  // URL or application cases.
  const bool exists = !target.empty() && std::filesystem::exists(std::filesystem::path(target), ec);
  // Existing paths open as files, targets with "://" or a scheme open as URLs, and anything else
  // is treated as an application name, so "Safari" becomes "-a Safari" and "-notes.txt", if it
  // exists, becomes "./-notes.txt".
  if (exists) {
    // A relative path that looks like an option is passed as a path.
    args.push_back(target.starts_with('-') ? "./" + std::string(target) : std::string(target));
  } else if (target.find("://") != std::string_view::npos || starts_with_url_scheme(target)) {
    args.emplace_back(target);
  } else {
    args = {"-a", std::string(target)};
  }
  auto output = run_process(parts_.tools.path(kOpenTool), args);
  if (!output) return std::unexpected(fill_message(phone_host_msg::kOpenStartFailed, output.error()));
  if (!output->succeeded()) {
    // The tool's trimmed error output becomes the message; if there is none, a message naming the
    // target is used.
    std::string error = trimmed(decode_utf8_lossy(output->stderr_bytes));
    if (error.empty()) error = fill_message(phone_host_msg::kOpenFailed, target);
    return std::unexpected(std::move(error));
  }
  return {};
}

bool DesktopPhoneInputHost::supports_app_icons() {
  return true;
}

std::optional<std::string> DesktopPhoneInputHost::app_icon_png(std::string_view app_path,
                                                               std::uint32_t edge_px) {
  // The path goes to the system as a C string.
  if (app_path.find('\0') != std::string_view::npos) return std::nullopt;
  auto png = parts_.workspace->icon_png(std::string(app_path), edge_px);
  // An empty image is treated the same as no image.
  if (!png || png->empty()) return std::nullopt;
  return png;
}

std::expected<bool, std::string> DesktopPhoneInputHost::system_shortcut(std::string_view name) {
  const auto hotkey = symbolic_hotkey_for(name);
  // An unknown name or an unassigned hotkey returns false rather than an error; only failure to
  // create the event is an error.
  if (!hotkey) return false;
  switch (post_symbolic_hotkey(*parts_.events, *hotkey)) {
    case HotkeyPost::Posted:
      return true;
    case HotkeyPost::NotSet:
      return false;
    case HotkeyPost::CreationFailed:
      break;
  }
  return event_failed(phone_host_msg::kSystemShortcut);
}

bool DesktopPhoneInputHost::supports_window_ops() {
  return true;
}

std::expected<void, std::string> DesktopPhoneInputHost::window_op(std::uint8_t op) {
  // Operations 0, 1 and 2 are close, minimize and quit; any other code is an error.
  switch (op) {
    case 0:
      return backend_->window_command(WindowCommand::Close);
    case 1:
      return backend_->window_command(WindowCommand::Minimize);
    case 2:
      return backend_->window_command(WindowCommand::Quit);
    default:
      return std::unexpected(std::string(phone_host_msg::kUnknownWindowOp));
  }
}

bool DesktopPhoneInputHost::supports_mac_shortcuts() {
  std::error_code ec;
  // os_name here is always "macos", so the answer depends on whether the shortcuts tool exists,
  // with a check error counting as absent.
  return os_name() == "macos" && std::filesystem::exists(parts_.tools.path(kShortcutsTool), ec);
}

std::expected<std::vector<std::string>, std::string> DesktopPhoneInputHost::list_user_shortcuts() {
  return backend_->shortcut_names();
}

std::expected<void, std::string> DesktopPhoneInputHost::run_user_shortcut(std::string_view name) {
  return backend_->run_shortcut(name);
}

}  // namespace zx
