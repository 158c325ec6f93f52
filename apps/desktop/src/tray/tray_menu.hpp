#pragma once

// The tray menu as a model the shell realises: ids, kinds, labels (literal, never mnemonics), check marks
// and enabled flags, built whole from the library, the pause flag and the phone status.

#include <string>
#include <string_view>
#include <vector>

#include "model/library.hpp"
#include "pairing/pairing_info.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::string_view kTrayIconId = "zentravox-tray";
inline constexpr std::string_view kTrayRemotePrefix = "tray_remote:";
inline constexpr std::string_view kTrayProfilePrefix = "tray_profile:";

// `paused`: the remotes are paused; `english`: the interface language.
Menu build_tray_menu_model(const RemoteLibrary& library, bool paused, bool english,
                           const PhoneRemoteStatus& phone);

// The tooltip and the main window's title in the interface language.
std::string_view tray_tooltip(bool english);
std::string_view main_window_title(bool english);

// The entry with this id anywhere in the menu, or nullptr.
const MenuEntry* find_tray_entry(const Menu& menu, std::string_view id);

}  // namespace zx
