#pragma once

// The user's text for a write the write guard refused, worded here for every writer: what the writer was
// doing gives the frame, the refusal and what the program found when it looked at the files afterwards
// give the way out.
//   - No good library was read at start (the window shows the damaged-file banner): the writer's own text
//     that names the banner's backup.
//   - The files held bytes the writer had not seen: the program has taken them over (the windows show them
//     now), so the change is simply made again; or "remotes.json" no longer reads, and the way out is
//     "重新检测" and then "备份原文件并重置".
//   - Anything else (the library checks, the disk): the cause, in the writer's frame.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/write_guard.hpp"

namespace zx {

enum class RefusedWriter : std::uint8_t {
  PageSave,           // the window's save of the library, its undo, the tray's choice of remote or profile
  Import,             // a backup or a single profile imported
  SettingsSave,       // a setting saved with the running library (the updater's settings)
  VoiceHudSetting,    // the voice HUD switch
  OnboardingSetting,  // the setup guide's "done" flag
  ProfileSwitch,      // the next profile, from a remote's key or the tray
  ChatFocusSave,      // the voice page's chat-focus settings
};

// What the program found when it looked at the files after the refusal.
struct AfterRefusal {
  // "remotes.json" does not read: its read error as the user sees it. None: the program holds what the
  // files hold, and the windows show it.
  std::optional<std::string> unreadable;
};

std::string refused_write_text(RefusedWriter writer, const WriteRefusal& refusal,
                               const AfterRefusal& after = {});

}  // namespace zx
