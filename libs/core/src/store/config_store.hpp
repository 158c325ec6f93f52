#pragma once

// The configuration store's front door: everything a caller (desktop engine, command-line client,
// backup import, updater) needs, plus the library-level saves.
//
// Locking in one process: two acquisitions of the store's lock exclude each other even inside one
// process. A caller that already holds the commit lock (or the read lock) loads with
// load_config_state_unlocked and commits with commit_library_and_chat_focus; the *_checked saves and
// load_config_state take the lock themselves.

#include "model/library.hpp"
#include "store/atomic_file.hpp"
#include "store/checked_save.hpp"
#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
#include "store/config_lock.hpp"
#include "store/config_store_error.hpp"
#include "store/library_gate.hpp"
#include "store/library_migration.hpp"
#include "store/revision.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// Saves the library as "remotes.json" (serialised before the lock is taken), refusing with the conflict
// message when the file's revision is no longer `expected_library_revision`. Gives the new revision.
std::expected<std::string, ConfigStoreError> save_library_checked(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, const std::optional<std::string>& expected_library_revision);

// Saves the library and, when given, the chat-focus bytes in one two-file commit.
std::expected<SavedRevisions, ConfigStoreError> save_library_and_chat_focus_checked(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, std::optional<std::string_view> chat_focus_bytes,
    const std::optional<std::string>& expected_library_revision,
    const std::optional<std::string>& expected_chat_revision);

// For a caller that holds the commit lock (the command-line client's write sequence): checks and
// serialises the library with the platform name, finishes an unfinished earlier commit, then runs the
// two-file commit. Nothing is written when the checks fail. `base` names the revisions the caller read;
// a file that moved on since (an editor takes no lock) is a conflict and is left as it is.
std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, std::optional<std::string_view> chat_focus_bytes,
    const CommitBase& base = {});

}  // namespace zx
