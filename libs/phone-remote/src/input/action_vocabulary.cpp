/*
 * Turns a phone's action name into a CommonAction for the host: keys, a media code, a scroll, a
 * lock, a system shortcut with fallback keys, or a target to open. action_for_name resolves the
 * names that are shared by every host first. The rest go to the macOS table or to the table used
 * for all other hosts. common_actions_for lists the names a host offers, in master-list order. For
 * macOS and other hosts, a name is offered when a mapping exists; for Linux, when it is in the
 * fixed Linux list.
 */
#include "input/action_vocabulary.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace zx {
namespace {

// Master list of names. Its order is the order common_actions_for returns, and
// all_common_action_names exposes it unchanged.
constexpr std::array<std::string_view, 58> kCommonActionNames = {"copy",
                                                                 "paste",
                                                                 "cut",
                                                                 "undo",
                                                                 "select_all",
                                                                 "find",
                                                                 "save",
                                                                 "switch_app",
                                                                 "app_switcher",
                                                                 "overview",
                                                                 "screenshot",
                                                                 "next_tab",
                                                                 "previous_app",
                                                                 "previous_tab",
                                                                 "next_window",
                                                                 "previous_window",
                                                                 "dock",
                                                                 "system_search",
                                                                 "system_settings",
                                                                 "show_desktop",
                                                                 "scroll_up",
                                                                 "scroll_down",
                                                                 "page_up",
                                                                 "page_down",
                                                                 "volume_up",
                                                                 "volume_down",
                                                                 "mute",
                                                                 "play_pause",
                                                                 "previous_track",
                                                                 "next_track",
                                                                 "lock_screen",
                                                                 "fullscreen",
                                                                 "hide_current_app",
                                                                 "app_overview",
                                                                 "space_left",
                                                                 "space_right",
                                                                 "menu_bar",
                                                                 "status_menu",
                                                                 "toggle_dock",
                                                                 "previous_input",
                                                                 "next_input",
                                                                 "finder_search",
                                                                 "focus_next_window",
                                                                 "focus_toolbar",
                                                                 "focus_floating",
                                                                 "screenshot_region",
                                                                 "screenshot_full",
                                                                 "screenshot_region_clipboard",
                                                                 "screenshot_full_clipboard",
                                                                 "file_explorer",
                                                                 "clipboard_history",
                                                                 "win_input_switch",
                                                                 "win_desktop_left",
                                                                 "win_desktop_right",
                                                                 "snap_left",
                                                                 "snap_right",
                                                                 "maximize_window",
                                                                 "task_manager"};

// The names a Linux host offers (those its desktop has an equivalent for).
constexpr std::array<std::string_view, 37> kLinuxCommonActions = {"cut",
                                                                  "copy",
                                                                  "undo",
                                                                  "find",
                                                                  "save",
                                                                  "mute",
                                                                  "paste",
                                                                  "page_up",
                                                                  "next_tab",
                                                                  "overview",
                                                                  "scroll_up",
                                                                  "page_down",
                                                                  "volume_up",
                                                                  "snap_left",
                                                                  "select_all",
                                                                  "switch_app",
                                                                  "screenshot",
                                                                  "play_pause",
                                                                  "next_track",
                                                                  "fullscreen",
                                                                  "space_left",
                                                                  "snap_right",
                                                                  "next_window",
                                                                  "scroll_down",
                                                                  "volume_down",
                                                                  "lock_screen",
                                                                  "space_right",
                                                                  "previous_app",
                                                                  "previous_tab",
                                                                  "show_desktop",
                                                                  "system_search",
                                                                  "previous_track",
                                                                  "previous_window",
                                                                  "maximize_window",
                                                                  "hide_current_app",
                                                                  "win_desktop_left",
                                                                  "win_desktop_right"};

// Builds a Keys action whose key names are kept in the given order; keys({"cmd", "c"}) stores
// "cmd" and then "c".
CommonAction keys(std::initializer_list<const char*> names) {
  CommonAction action;
  action.kind = CommonAction::Kind::Keys;
  for (const char* n : names) action.keys.emplace_back(n);
  return action;
}

// The code is stored as given. action_for_name hands out 0 through 5 in the order volume_up,
// volume_down, mute, play_pause, next_track, previous_track.
CommonAction media(std::uint8_t code) {
  CommonAction action;
  action.kind = CommonAction::Kind::Media;
  action.media_code = code;
  return action;
}

// The sign carries the direction: scroll_up passes 3 and scroll_down passes -3.
CommonAction scroll(std::int32_t lines) {
  CommonAction action;
  action.kind = CommonAction::Kind::Scroll;
  action.scroll_lines = lines;
  return action;
}

// Starts from keys(fallback) so the key list is filled, then changes the kind and stores the
// action name, so the name and the fallback keys travel together.
CommonAction system_shortcut(std::string_view name, std::initializer_list<const char*> fallback) {
  CommonAction action = keys(fallback);
  action.kind = CommonAction::Kind::SystemShortcut;
  action.name = std::string(name);
  return action;
}

// The target goes in name, the same field system_shortcut uses for the action name; the key list
// stays empty.
CommonAction open(std::string_view target) {
  CommonAction action;
  action.kind = CommonAction::Kind::Open;
  action.name = std::string(target);
  return action;
}

// macOS table, reached only after the shared names in action_for_name miss. An unknown name gives
// nullopt, which common_actions_for reads as not offered on macOS; clipboard_history and
// task_manager, for example, are absent here.
std::optional<CommonAction> mac_action(std::string_view n) {
  if (n == "copy") return keys({"cmd", "c"});
  if (n == "cut") return keys({"cmd", "x"});
  if (n == "paste") return keys({"cmd", "v"});
  if (n == "undo") return keys({"cmd", "z"});
  if (n == "select_all") return keys({"cmd", "a"});
  if (n == "find") return keys({"cmd", "f"});
  if (n == "save") return keys({"cmd", "s"});
  // Two names share one mapping, so both appear in the macOS list.
  if (n == "switch_app" || n == "app_switcher") return keys({"cmd", "tab"});
  if (n == "previous_app") return keys({"cmd", "shift", "tab"});
  if (n == "fullscreen") return keys({"ctrl", "cmd", "f"});
  if (n == "hide_current_app") return keys({"cmd", "h"});
  // From here on, entries carry the action name with a fallback key list instead of being plain
  // keys.
  if (n == "overview") return system_shortcut(n, {"ctrl", "up"});
  if (n == "app_overview") return system_shortcut(n, {"ctrl", "down"});
  if (n == "show_desktop") return system_shortcut(n, {"cmd", "f3"});
  if (n == "dock") return system_shortcut(n, {"ctrl", "f3"});
  if (n == "system_search") return system_shortcut(n, {"cmd", "space"});
  if (n == "finder_search") return system_shortcut(n, {"cmd", "alt", "space"});
  if (n == "next_window") return system_shortcut(n, {"cmd", "`"});
  if (n == "previous_window") return system_shortcut(n, {"cmd", "shift", "`"});
  if (n == "screenshot") return system_shortcut(n, {"cmd", "shift", "5"});
  if (n == "screenshot_full") return system_shortcut(n, {"cmd", "shift", "3"});
  if (n == "screenshot_full_clipboard") return system_shortcut(n, {"ctrl", "cmd", "shift", "3"});
  if (n == "screenshot_region") return system_shortcut(n, {"cmd", "shift", "4"});
  if (n == "screenshot_region_clipboard") return system_shortcut(n, {"ctrl", "cmd", "shift", "4"});
  if (n == "space_left") return system_shortcut(n, {"ctrl", "left"});
  if (n == "space_right") return system_shortcut(n, {"ctrl", "right"});
  if (n == "menu_bar") return system_shortcut(n, {"ctrl", "f2"});
  if (n == "status_menu") return system_shortcut(n, {"ctrl", "f8"});
  if (n == "toggle_dock") return system_shortcut(n, {"cmd", "alt", "d"});
  if (n == "previous_input") return system_shortcut(n, {"ctrl", "space"});
  if (n == "next_input") return system_shortcut(n, {"ctrl", "alt", "space"});
  if (n == "focus_next_window") return system_shortcut(n, {"ctrl", "f4"});
  if (n == "focus_toolbar") return system_shortcut(n, {"ctrl", "f5"});
  if (n == "focus_floating") return system_shortcut(n, {"ctrl", "f6"});
  // The only open action in this table, carrying a URL-scheme target.
  if (n == "system_settings") return open("x-apple.systempreferences:");
  return std::nullopt;
}

// Table for every host that is not macOS. It has no system shortcuts and lacks names such as
// menu_bar or space_left, which therefore return nullopt here and are left out of that host's
// list.
std::optional<CommonAction> other_action(std::string_view n) {
  if (n == "copy") return keys({"ctrl", "c"});
  if (n == "cut") return keys({"ctrl", "x"});
  if (n == "paste") return keys({"ctrl", "v"});
  if (n == "undo") return keys({"ctrl", "z"});
  if (n == "select_all") return keys({"ctrl", "a"});
  if (n == "find") return keys({"ctrl", "f"});
  if (n == "save") return keys({"ctrl", "s"});
  // As on macOS, both switcher names share one mapping.
  if (n == "switch_app" || n == "app_switcher") return keys({"alt", "tab"});
  if (n == "previous_app") return keys({"alt", "shift", "tab"});
  if (n == "fullscreen") return keys({"f11"});
  if (n == "hide_current_app") return keys({"cmd", "down"});
  if (n == "overview") return keys({"cmd", "tab"});
  if (n == "show_desktop") return keys({"cmd", "d"});
  if (n == "dock") return keys({"cmd", "t"});
  if (n == "system_search") return keys({"cmd", "s"});
  if (n == "screenshot") return keys({"cmd", "shift", "s"});
  // The settings target differs from the macOS one; every other entry here is plain keys.
  if (n == "system_settings") return open("ms-settings:");
  if (n == "clipboard_history") return keys({"cmd", "v"});
  if (n == "file_explorer") return keys({"cmd", "e"});
  if (n == "task_manager") return keys({"ctrl", "shift", "esc"});
  if (n == "snap_left") return keys({"cmd", "left"});
  if (n == "snap_right") return keys({"cmd", "right"});
  if (n == "maximize_window") return keys({"cmd", "up"});
  if (n == "win_desktop_left") return keys({"ctrl", "cmd", "left"});
  if (n == "win_desktop_right") return keys({"ctrl", "cmd", "right"});
  if (n == "win_input_switch") return keys({"cmd", "space"});
  return std::nullopt;
}

}  // namespace

// Shared names are checked first, so they resolve the same whatever the macos flag says. "page_up"
// gives keys({"pageup"}) on any host, while "copy" falls through to a platform table.
std::optional<CommonAction> action_for_name(std::string_view name, bool macos) {
  if (name == "volume_up") return media(0);
  if (name == "volume_down") return media(1);
  if (name == "mute") return media(2);
  if (name == "play_pause") return media(3);
  if (name == "next_track") return media(4);
  if (name == "previous_track") return media(5);
  if (name == "scroll_up") return scroll(3);
  if (name == "scroll_down") return scroll(-3);
  // The lock action carries no keys, code or name; only its kind is set.
  if (name == "lock_screen") {
    CommonAction lock;
    lock.kind = CommonAction::Kind::Lock;
    return lock;
  }
  // Paging and tab switching use the same keys on every host, so they are decided before the flag.
  if (name == "page_up") return keys({"pageup"});
  if (name == "page_down") return keys({"pagedown"});
  if (name == "next_tab") return keys({"ctrl", "tab"});
  if (name == "previous_tab") return keys({"ctrl", "shift", "tab"});
  // The flag, not a host name, picks the table, so any caller that passes false gets the non-macOS
  // table.
  return macos ? mac_action(name) : other_action(name);
}

// The span views the static array, so it stays valid for the program's whole run.
std::span<const std::string_view> all_common_action_names() {
  return kCommonActionNames;
}

// Walks the master list, so the output follows its order. An os_name other than "macos" or "linux"
// is judged by the non-macOS table.
std::vector<std::string> common_actions_for(std::string_view os_name) {
  std::vector<std::string> names;
  for (std::string_view name : kCommonActionNames) {
    bool offered = false;
    if (os_name == "macos") {
      // A name is offered on macOS exactly when action_for_name maps it with the flag set.
      offered = action_for_name(name, true).has_value();
    } else if (os_name == "linux") {
      offered = std::find(kLinuxCommonActions.begin(), kLinuxCommonActions.end(), name) !=
                kLinuxCommonActions.end();
    } else {
      // For any other host, a name is offered exactly when the shared checks or the non-macOS
      // table map it.
      offered = action_for_name(name, false).has_value();
    }
    // Each offered name is copied into an owned string, so the result does not depend on the
    // arrays' storage.
    if (offered) names.emplace_back(name);
  }
  return names;
}

}  // namespace zx
