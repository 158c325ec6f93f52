#pragma once

// The tray menu as a model the shell realises: ids, kinds, labels (literal, never mnemonics), check marks
// and enabled flags, built whole from the library, the pause flag and the phone status.

#include <string>
#include <string_view>
#include <vector>

#include "model/library.hpp"
#include "phone_remote/lan_pairing.hpp"

namespace zx {

inline constexpr std::string_view kTrayIconId = "zentravox-tray";
inline constexpr std::string_view kTrayRemotePrefix = "tray_remote:";
inline constexpr std::string_view kTrayProfilePrefix = "tray_profile:";

enum class TrayEntryKind { Item, Check, Submenu, Separator };

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  TrayEntryKind kind = TrayEntryKind::Item;
  std::string label;
  bool checked = false;
  bool enabled = true;
  std::vector<TrayMenuEntry> children;  // a submenu's entries
  bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayMenu {
  std::vector<TrayMenuEntry> entries;
  bool operator==(const TrayMenu&) const = default;
};

// `paused`: the remotes are paused; `english`: the interface language.
TrayMenu build_tray_menu_model(const RemoteLibrary& library, bool paused, bool english,
                               const PhoneRemoteStatus& phone);

// The tooltip and the main window's title in the interface language.
std::string_view tray_tooltip(bool english);
std::string_view main_window_title(bool english);

// The entry with this id anywhere in the menu, or nullptr.
const TrayMenuEntry* find_tray_entry(const TrayMenu& menu, std::string_view id);

}  // namespace zx
