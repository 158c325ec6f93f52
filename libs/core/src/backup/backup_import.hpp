#pragma once

// Import of a backup document, a library file (current or older), or a single exported profile, by
// merge or by replace. Stages:
//   1. read the text into an import set (prepare_import, no lock needed);
//   2. decide the chat-focus settings to write (prepare_import);
//   3. apply the set to a working copy of the library (apply_import_to_library); the running program
//      saves both files in one commit and hands the result to its engine (the import commands).
//      ImportResult holds everything the engine's library change needs (library, written chat-focus
//      settings, both new revisions).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat_focus/chat_focus_config.hpp"
#include "model/library.hpp"

namespace zx {

struct ImportSummary {
  std::uint64_t imported_remotes = 0;
  std::uint64_t imported_profiles = 0;
  std::uint64_t imported_buttons = 0;
  std::uint64_t raw_packets_present = 0;
  std::uint64_t photos_present = 0;
  bool operator==(const ImportSummary&) const = default;
};

// What the text holds, checked.
struct ImportSet {
  std::optional<Profile> profile;  // set for the single-profile form; then `remotes` is empty
  std::vector<Remote> remotes;
  std::string active;
  std::string scope;  // "library" or "remote"
  std::optional<nlohmann::json> settings;
  std::optional<nlohmann::json> chat_focus;
};

// Stages 1 and 2 done: the set, and the chat-focus settings with their file text when they are to be
// written.
struct PreparedImport {
  ImportSet set;
  bool replace = false;
  std::optional<ChatFocusConfig> chat_focus;
  std::optional<std::string> chat_focus_text;
  ImportSummary summary;
};

struct ImportResult {
  RemoteLibrary library;
  std::string library_revision;
  std::optional<ChatFocusConfig> chat_focus;  // the settings written, when "chat-focus.json" was written
  std::optional<std::string> chat_revision;
  ImportSummary summary;
};

// Stage 1: the four forms, tried in order; the failure is the plain reason.
std::expected<ImportSet, std::string> read_import_set(std::string_view text, std::string_view platform);
// The same with every failure as "配置文件解析失败：{}".
std::expected<ImportSet, std::string> read_import_text(std::string_view text, std::string_view platform);

// Stage 2: the chat-focus settings the import restores, if any; the failure is the reader's message.
std::expected<std::optional<ChatFocusConfig>, std::string> chat_focus_to_restore(const ImportSet& set,
                                                                                 bool replace);

ImportSummary count_import_summary(const ImportSet& set);

// Stages 1 and 2.
std::expected<PreparedImport, std::string> prepare_import(std::string_view text, bool replace,
                                                          std::string_view platform);

// Stage 3 without the save: the change applied to `working` (a copy of the running library). The running
// program saves the result through its write guard, which refuses a damaged running configuration and a
// file its writer has not seen.
std::expected<void, std::string> apply_import_to_library(RemoteLibrary& working,
                                                         const PreparedImport& prepared);

// Replace: `current` becomes the imported object (empty when none). Merge: each top-level imported key
// overwrites the current one; keys only `current` has stay.
void merge_settings(const std::optional<nlohmann::json>& imported, nlohmann::json& current, bool replace);

// The replies of the import commands: {"library", "summary", "revision"} and the library alone.
std::string import_backup_reply_json(const ImportResult& result);
std::string import_profile_reply_json(const ImportResult& result);

}  // namespace zx
