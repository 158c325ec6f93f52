/*
 * Builds the tray menu as plain data and finds entries in it by id. The menu is assembled top to
 * bottom from the library, the pause flag, the language flag and the phone status. It holds the
 * open item, a remotes submenu and a profiles submenu of check items, and the phone items when the
 * phone remote is enabled. Then come settings, permissions, setup guide, update, stop voice, pause
 * or resume, next profile and quit, with separators between the groups. Remote and profile check
 * items carry a prefix followed by the item's id, which the tray action handler strips again.
 * Fixed labels come from the language pair chosen by the english flag.
 */
#include "tray/tray_menu.hpp"

#include <algorithm>

#include "tray/tray_messages.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

// The part shared by every entry; the helpers below set only the one flag or child list their kind
// uses.
MenuEntry entry(MenuEntry::Kind kind, std::string id, std::string label) {
  MenuEntry e;
  e.kind = kind;
  e.id = std::move(id);
  e.text = std::move(label);
  return e;
}

MenuEntry item(std::string_view id, std::string_view label, bool enabled = true) {
  MenuEntry e = entry(MenuEntry::Kind::Item, std::string(id), std::string(label));
  e.enabled = enabled;
  return e;
}

MenuEntry check(std::string id, std::string label, bool checked) {
  MenuEntry e = entry(MenuEntry::Kind::Check, std::move(id), std::move(label));
  e.checked = checked;
  return e;
}

MenuEntry submenu(std::string_view id, std::string_view label, std::vector<MenuEntry> children) {
  MenuEntry e = entry(MenuEntry::Kind::Submenu, std::string(id), std::string(label));
  e.children = std::move(children);
  return e;
}

// Separators get an empty id and label; find_in skips them by kind.
MenuEntry separator() {
  return entry(MenuEntry::Kind::Separator, {}, {});
}

}  // namespace

Menu build_tray_menu_model(const RemoteLibrary& library, bool paused, bool english,
                           const PhoneRemoteStatus& phone) {
  const bool en = english;
  Menu menu;
  auto& out = menu.entries;
  out.push_back(item("tray_show", tray_text::kShow.in(en)));

  std::vector<MenuEntry> remotes;
  for (const Remote& remote : library.remotes) {
    // The remote id is appended to the prefix, e.g. remote "r1" becomes "tray_remote:r1", and is
    // checked when it is the active remote.
    remotes.push_back(
        check(std::string(kTrayRemotePrefix) + remote.id, remote.name, remote.id == library.active));
  }
  // An empty library still gets a disabled placeholder, so the submenu always has at least one
  // entry.
  if (library.remotes.empty()) {
    remotes.push_back(item("tray_no_remote", tray_text::kNoRemote.in(en), false));
  }
  out.push_back(submenu("tray_remotes", tray_text::kRemotes.in(en), std::move(remotes)));

  std::vector<MenuEntry> profiles;
  // Profiles come only from the active remote; if library.active names no remote, the submenu
  // holds only the disabled placeholder.
  const auto active = std::ranges::find(library.remotes, library.active, &Remote::id);
  if (active != library.remotes.end()) {
    for (const Profile& profile : active->profiles) {
      profiles.push_back(check(std::string(kTrayProfilePrefix) + profile.id, profile.name,
                               profile.id == active->active_profile_id));
    }
  }
  if (profiles.empty()) {
    profiles.push_back(item("tray_no_profile", tray_text::kNoRemote.in(en), false));
  }
  out.push_back(submenu("tray_profiles", tray_text::kProfiles.in(en), std::move(profiles)));

  if (phone.enabled) {
    // Counts only authenticated clients. Example: with three clients of which two are authed, "{}"
    // becomes "2" and the disconnect item is added; with none authed, the waiting label shows and
    // there is no disconnect item.
    const auto authed = std::ranges::count_if(phone.clients, &PhoneClientEntry::authed);
    out.push_back(separator());
    out.push_back(item("tray_phone",
                       authed > 0 ? fill_message(tray_text::kPhoneConnected.in(en), std::to_string(authed))
                                  : std::string(tray_text::kPhoneWaiting.in(en))));
    if (authed > 0) {
      out.push_back(item("tray_phone_disconnect", tray_text::kPhoneDisconnect.in(en)));
    }
  }

  out.push_back(separator());
  out.push_back(item("tray_settings", tray_text::kSettings.in(en)));
  out.push_back(submenu("tray_perms", tray_text::kPermissions.in(en),
                        {item("tray_perm_accessibility", tray_text::kPermAccessibility.in(en)),
                         item("tray_perm_input", tray_text::kPermInput.in(en)),
                         item("tray_settings_status", tray_text::kSettingsStatus.in(en))}));
  out.push_back(item("tray_onboarding", tray_text::kOnboarding.in(en)));
  out.push_back(item("tray_update", tray_text::kUpdate.in(en)));
  out.push_back(separator());
  out.push_back(item("tray_stop_voice", tray_text::kStopVoice.in(en)));
  // The label names what a click would do: resume while paused, pause otherwise.
  out.push_back(item("tray_pause", (paused ? tray_text::kResume : tray_text::kPause).in(en)));
  out.push_back(item("tray_cycle_profile", tray_text::kCycleProfile.in(en)));
  out.push_back(separator());
  out.push_back(item("tray_quit", tray_text::kQuit.in(en)));
  return menu;
}

std::string_view tray_tooltip(bool english) {
  return tray_text::kTooltip.in(english);
}
std::string_view main_window_title(bool english) {
  return tray_text::kMainWindowTitle.in(english);
}

namespace {
// Depth-first search: an entry is tested before its children, so the first match in menu order
// wins, and a separator never matches, even for an empty id.
const MenuEntry* find_in(const std::vector<MenuEntry>& entries, std::string_view id) {
  for (const auto& entry : entries) {
    if (entry.kind != MenuEntry::Kind::Separator && entry.id == id) {
      return &entry;
    }
    if (const auto* found = find_in(entry.children, id)) {
      return found;
    }
  }
  return nullptr;
}
}  // namespace

const MenuEntry* find_tray_entry(const Menu& menu, std::string_view id) {
  return find_in(menu.entries, id);
}

}  // namespace zx
