/*
 * Turns a refusal from the write guard into the user's text. The refusal's kind picks the message,
 * and the writer picks which of its own texts carries it. The two unreadable kinds fill the load
 * error into the writer's blocked text. Stale and Changed fill a cause, drawn from what the
 * program found afterwards, into the writer's frame. Failed fills the store's text into that same
 * frame.
 */
#include "engine/write_refusal_text.hpp"

#include <string_view>

#include "backup/backup_messages.hpp"
#include "engine/engine_messages.hpp"

namespace zx {
namespace {

// The writer's text while no good library was read at start; the load error fills it.
std::string_view unreadable_at_start(RefusedWriter writer) {
  // SettingsSave and ChatFocusSave break out of the switch and share the general settings text
  // returned below.
  switch (writer) {
    case RefusedWriter::PageSave:
      return engine_msg::kSaveBlockedByLoadError;
    case RefusedWriter::Import:
      return backup_msg::kImportLibraryCorrupt;
    case RefusedWriter::VoiceHudSetting:
      return engine_msg::kVoiceHudBlockedByLoadError;
    case RefusedWriter::OnboardingSetting:
      return engine_msg::kOnboardingBlockedByLoadError;
    case RefusedWriter::ProfileSwitch:
      return engine_msg::kSwitchBlockedByLoadError;
    case RefusedWriter::SettingsSave:
    case RefusedWriter::ChatFocusSave:
      break;
  }
  return engine_msg::kSettingsBlockedByLoadError;
}

// The writer's frame around a cause ("{}" alone where the writer shows the cause as it is).
std::string_view frame(RefusedWriter writer) {
  // PageSave, SettingsSave, VoiceHudSetting and OnboardingSetting break out to the bare frame
  // below, so their cause stands unwrapped.
  switch (writer) {
    case RefusedWriter::Import:
      return backup_msg::kImportSaveFailed;
    case RefusedWriter::ProfileSwitch:
      return engine_msg::kSwitchSaveFailed;
    case RefusedWriter::ChatFocusSave:
      return engine_msg::kChatFocusSaveFailed;
    case RefusedWriter::PageSave:
    case RefusedWriter::SettingsSave:
    case RefusedWriter::VoiceHudSetting:
    case RefusedWriter::OnboardingSetting:
      break;
  }
  return "{}";
}

}  // namespace

std::string refused_write_text(RefusedWriter writer, const WriteRefusal& refusal, const AfterRefusal& after) {
  using Kind = WriteRefusal::Kind;
  switch (refusal.kind) {
    case Kind::LibraryUnreadable:
      return engine_msg::fill_message(unreadable_at_start(writer), {refusal.text});
    case Kind::ChatFocusUnreadable:
      // Import has its own text for a damaged chat-focus file; every other writer shares the
      // blocked-save text.
      return engine_msg::fill_message(writer == RefusedWriter::Import ? backup_msg::kImportChatFocusCorrupt
                                                                      : engine_msg::kChatFocusSaveBlocked,
                                      {refusal.text});
    case Kind::Stale:
    case Kind::Changed: {
      // Both unseen kinds are worded alike. When "remotes.json" no longer reads, its read error is
      // the cause; otherwise the text says the files were taken over, so the user only repeats the
      // change.
      const std::string cause =
          after.unreadable ? engine_msg::fill_message(engine_msg::kUnreadableSinceRead, {*after.unreadable})
                           : std::string(engine_msg::kChangedAndTakenOver);
      return engine_msg::fill_message(frame(writer), {cause});
    }
    case Kind::Failed:
      break;
  }
  // Failed: the store's displayed error goes into the frame. For example, Import wraps it in
  // kImportSaveFailed, while PageSave shows it as it is.
  return engine_msg::fill_message(frame(writer), {refusal.text});
}

}  // namespace zx
