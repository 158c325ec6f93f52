/*
 * Maps action names to ways of performing them through fixed tables. Media keys become
 * system-defined events, scroll names become a wheel event, and the settings name launches the
 * settings app. Symbolic hotkey names replay the user's own shortcut as read from the window
 * server, falling back to a fixed combo, and fixed shortcut names become key combos.
 * run_system_action tries the tables in that order. The list of names is built at compile time
 * from the same tables.
 */
#include "backend/system_actions.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "backend/mac_backend_messages.hpp"
#include "keys/mac_key_codes.hpp"
#include "process/process_runner.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

using namespace std::string_view_literals;

struct MediaKey {
  std::string_view name;
  std::int64_t key_type;  // the HID system's media key type
};

// Searched by a linear scan in find_entry; this order is also the order in which
// system_action_names reports these names.
constexpr std::array<MediaKey, 6> kMediaKeys = {{{"mute", 7},
                                                 {"volume_up", 0},
                                                 {"volume_down", 1},
                                                 {"play_pause", 16},
                                                 {"next_track", 17},
                                                 {"previous_track", 18}}};

// Key lists hold at most three names; empty entries end them.
using Keys = std::array<std::string_view, 3>;

struct FixedShortcut {
  std::string_view name;
  Keys keys;
};

// Page up and page down use one key; the unused slots stay empty string_views, which key_list
// drops.
constexpr std::array<FixedShortcut, 16> kFixedShortcuts = {{
    {"copy", {"cmd", "c"}},
    {"paste", {"cmd", "v"}},
    {"cut", {"cmd", "x"}},
    {"undo", {"cmd", "z"}},
    {"find", {"cmd", "f"}},
    {"save", {"cmd", "s"}},
    {"select_all", {"cmd", "a"}},
    {"switch_app", {"cmd", "tab"}},
    {"previous_app", {"cmd", "shift", "tab"}},
    {"next_tab", {"ctrl", "tab"}},
    {"previous_tab", {"ctrl", "shift", "tab"}},
    {"lock_screen", {"ctrl", "cmd", "q"}},
    {"fullscreen", {"ctrl", "cmd", "f"}},
    {"page_up", {"pageup"}},
    {"page_down", {"pagedown"}},
    {"hide_current_app", {"cmd", "h"}},
}};

// The binding is read from the window server on every use, so the key the user actually set is the
// one pressed. add_shift lets previous_window reuse next_window's id 27 with shift added.
struct SystemHotkey {
  std::string_view name;
  std::uint32_t id;  // the window server's symbolic hotkey
  bool add_shift;    // the reverse direction of the same hotkey
  Keys fallback;     // empty: the action fails when the hotkey is off or unreadable
};

// Rows with an empty fallback end as an unsupported action when the hotkey is switched off or
// unreadable.
constexpr std::array<SystemHotkey, 23> kSystemHotkeys = {{
    {"menu_bar", 7, false, {}},
    {"dock", 8, false, {"ctrl", "f3"}},
    {"focus_next_window", 9, false, {}},
    {"focus_toolbar", 10, false, {}},
    {"focus_floating", 11, false, {}},
    {"next_window", 27, false, {"cmd", "`"}},
    {"previous_window", 27, true, {"cmd", "shift", "`"}},
    {"screenshot_full", 28, false, {}},
    {"screenshot_full_clipboard", 29, false, {}},
    {"screenshot_region", 30, false, {}},
    {"screenshot_region_clipboard", 31, false, {}},
    {"overview", 32, false, {"ctrl", "up"}},
    {"app_overview", 33, false, {}},
    {"show_desktop", 36, false, {"cmd", "f3"}},
    {"toggle_dock", 52, false, {}},
    {"status_menu", 57, false, {}},
    {"previous_input", 60, false, {}},
    {"next_input", 61, false, {}},
    {"system_search", 64, false, {"cmd", "space"}},
    {"finder_search", 65, false, {}},
    {"space_left", 79, false, {}},
    {"space_right", 81, false, {}},
    {"screenshot", 184, false, {"cmd", "shift", "5"}},
}};

constexpr std::string_view kScrollUp = "scroll_up";
constexpr std::string_view kScrollDown = "scroll_down";
constexpr std::string_view kSystemSettings = "system_settings";
constexpr std::string_view kSettingsBundleId = "com.apple.systempreferences";

// The 3 counts scroll_up, scroll_down and system_settings, giving 6 + 3 + 16 + 23 = 48 names.
constexpr std::size_t kNameCount = kMediaKeys.size() + 3 + kFixedShortcuts.size() + kSystemHotkeys.size();
// Filled at compile time in the order system_action_names promises. kNameCount follows each
// table's size, so the index stays within the array when a table grows.
constexpr auto kNames = [] {
  std::array<std::string_view, kNameCount> names{};
  std::size_t i = 0;
  for (const auto& m : kMediaKeys) names[i++] = m.name;
  names[i++] = kScrollUp;
  names[i++] = kScrollDown;
  names[i++] = kSystemSettings;
  for (const auto& f : kFixedShortcuts) names[i++] = f.name;
  for (const auto& h : kSystemHotkeys) names[i++] = h.name;
  return names;
}();

// Exact, case-sensitive match that returns the first hit or null; the tables are small enough for
// a linear scan.
template <typename Table>
const typename Table::value_type* find_entry(const Table& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Drops the empty slots, so {"pageup"} becomes a one-element list and {"cmd", "c"} a two-element
// one.
std::vector<std::string> key_list(const Keys& keys) {
  std::vector<std::string> out;
  for (const std::string_view k : keys) {
    if (!k.empty()) out.emplace_back(k);
  }
  return out;
}

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const std::string_view> system_action_names() {
  return kNames;
}

std::optional<SymbolicHotkeyRef> symbolic_hotkey_for(std::string_view name) {
  const SystemHotkey* hotkey = find_entry(kSystemHotkeys, name);
  if (!hotkey) return std::nullopt;
  return SymbolicHotkeyRef{hotkey->id, hotkey->add_shift};
}

// Returns NotSet before creating any event when the hotkey is disabled or its value cannot be
// read. The flags join the stored modifiers, key_class_flags of the key code and, with add_shift,
// shift; both halves carry the same flags.
HotkeyPost post_symbolic_hotkey(EventPoster& events, SymbolicHotkeyRef hotkey) {
  if (!events.symbolic_hotkey_enabled(hotkey.id)) return HotkeyPost::NotSet;
  const std::optional<SymbolicHotkey> value = events.symbolic_hotkey_value(hotkey.id);
  if (!value) return HotkeyPost::NotSet;
  std::uint64_t flags = value->modifier_flags | key_class_flags(value->key_code);
  if (hotkey.add_shift) flags |= modifier_flags("shift");
  auto down = events.create_keyboard_event(value->key_code, true);
  auto up = events.create_keyboard_event(value->key_code, false);
  // Both events must exist before either is posted, so a lone key-down is never sent.
  if (!down || !up) return HotkeyPost::CreationFailed;
  down->set_flags(flags);
  up->set_flags(flags);
  events.post(*down);
  events.post(*up);
  return HotkeyPost::Posted;
}

std::optional<std::int64_t> media_key_type(std::string_view name) {
  const MediaKey* media = find_entry(kMediaKeys, name);
  if (!media) return std::nullopt;
  return media->key_type;
}

// Returns true even when neither event could be made; only a missing event class gives false.
bool post_media_key_pair(EventPoster& events, std::int64_t key_type) {
  if (!events.system_defined_events_available()) return false;
  constexpr std::int16_t kMediaKeySubtype = 8;
  // The state goes into modifier_flags and into the low bits of data1, with the key type shifted
  // above it. For example, mute (7) key-down gives data1 = 0x70000 | 0xa00 = 0x70a00.
  for (const std::int64_t state : {0xa00, 0xb00}) {  // key down, then key up
    SystemDefinedEventSpec spec;
    spec.modifier_flags = static_cast<std::uint64_t>(state);
    spec.subtype = kMediaKeySubtype;
    spec.data1 = (key_type << 16) | state;
    spec.data2 = -1;
    // An event that cannot be made is skipped: the other half may still reach the system.
    if (auto event = events.create_system_defined_event(spec)) events.post(*event);
  }
  return true;
}

// Tried in order: media keys, scroll, settings, symbolic hotkeys, fixed shortcuts. An unknown name
// gets the unsupported-action message with the name filled in.
BackendStatus run_system_action(const MacPorts& ports, std::string_view name) {
  if (find_entry(kMediaKeys, name)) return post_system_defined_key(ports, name);
  if (name == kScrollUp || name == kScrollDown) return post_scroll_lines(ports, name == kScrollUp);
  if (name == kSystemSettings) {
    // start_process launches open without waiting for it, so only a launch failure is reported.
    auto started = start_process(ports.tools.path(kOpenTool), {"-b", std::string(kSettingsBundleId)});
    if (!started) return std::unexpected(started.error());
    return {};
  }
  if (const SystemHotkey* hotkey = find_entry(kSystemHotkeys, name)) {
    // Posted and CreationFailed end here; NotSet breaks out so the fallback can be tried.
    switch (post_symbolic_hotkey(ports.events, SymbolicHotkeyRef{hotkey->id, hotkey->add_shift})) {
      case HotkeyPost::Posted:
        return {};
      case HotkeyPost::CreationFailed:
        return std::unexpected(std::string(mac_msg::kHotkeyFailed));
      case HotkeyPost::NotSet:
        break;
    }
    // A row with an empty fallback, such as menu_bar, falls through to the unsupported-action
    // message below.
    if (!hotkey->fallback[0].empty()) return post_key_combo(ports.key_output(), key_list(hotkey->fallback));
  } else if (const FixedShortcut* shortcut = find_entry(kFixedShortcuts, name)) {
    return post_key_combo(ports.key_output(), key_list(shortcut->keys));
  }
  return std::unexpected(fill_message(mac_msg::kUnsupportedAction, {name}));
}

// Checks run in this order: a known name, then accessibility trust, then the event class. Each
// failure has its own message, and nothing is posted before all three pass.
BackendStatus post_system_defined_key(const MacPorts& ports, std::string_view name) {
  const MediaKey* media = find_entry(kMediaKeys, name);
  if (!media) return std::unexpected(fill_message(mac_msg::kUnknownMedia, {name}));
  if (!ports.accessibility.is_process_trusted()) {
    return std::unexpected(std::string(mac_msg::kAccessibilityNeeded));
  }
  if (!post_media_key_pair(ports.events, media->key_type)) {
    return std::unexpected(std::string(mac_msg::kMediaInitFailed));
  }
  return {};
}

// Up starts as +4 lines and down as -4; with natural scrolling on the sign flips, so up posts -4.
BackendStatus post_scroll_lines(const MacPorts& ports, bool up) {
  const bool natural = natural_scroll_enabled(ports.scroll_direction, ports.tools, ports.clock);
  std::int32_t lines = up ? kScrollStepLines : -kScrollStepLines;
  if (natural) lines = -lines;
  auto event = ports.events.create_scroll_wheel_event(lines);
  if (!event) return std::unexpected(std::string(mac_msg::kScrollFailed));
  ports.events.post(*event);
  return {};
}

}  // namespace zx
