#pragma once

// The commit journal: the joint write of "remotes.json" and "chat-focus.json" through two pending copies
// and a journal, which any later holder of the commit lock completes after a crash.

#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zx {

// Completes an unfinished two-file commit when the journal exists; otherwise does nothing. The caller
// holds the commit lock. A failing replay keeps the journal so the next lock holder tries again.
std::expected<void, ConfigStoreError> replay_commit_journal(const std::filesystem::path& config_dir);

// Removes a file; one that does not exist counts as removed.
std::expected<void, ConfigStoreError> remove_commit_file(const std::filesystem::path& path);

// The two-file commit on already serialised bytes. The caller holds the commit lock and has replayed
// the journal. Without chat-focus bytes only "remotes.json" is written. When "chat-focus.json" cannot be
// written, "remotes.json" is rolled back to its previous content (or removed when there was none).
std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes);

}  // namespace zx
