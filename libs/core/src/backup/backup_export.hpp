#pragma once

// The bodies of the export commands, as plain functions over the command's JSON arguments and a view
// of the running state. The caller (the desktop command layer) holds the engine lock around the call,
// so the document is one consistent snapshot; nothing here writes to disk or changes state.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chat_focus/chat_focus_config.hpp"
#include "model/library.hpp"

namespace zx {

// What the exports read of the engine state.
struct BackupExportSource {
  const RemoteLibrary& library;
  const ChatFocusConfig& chat_focus;
  // Load failures of "remotes.json" and "chat-focus.json" that the engine keeps; a library export is
  // refused while either is set, so that a backup never carries defaults in place of the user's data.
  const std::optional<std::string>& library_load_error;
  const std::optional<std::string>& chat_focus_load_error;
  std::string_view platform;  // the backend's platform name ("darwin")
};

// Arguments "remoteId" (optional text) and "scope" (optional text). Gives the document text or the
// error message. `exported_at` comes from unix_time_secs() in the command.
std::expected<std::string, std::string> export_remote_backup_json(const nlohmann::json& args,
                                                                  const BackupExportSource& source,
                                                                  std::uint64_t exported_at);

// Argument "profileId" (text). Gives the pretty JSON of one profile of the active remote.
std::expected<std::string, std::string> export_profile_json(const nlohmann::json& args,
                                                            const BackupExportSource& source);

}  // namespace zx
