#pragma once

// The commit journal: the joint write of "remotes.json" and "chat-focus.json" through two pending copies
// and a journal, which any later holder of the commit lock completes after a crash.

#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// Completes an unfinished two-file commit when the journal exists; otherwise does nothing. The caller
// holds the commit lock. A failing replay keeps the journal so the next lock holder tries again.
// The journal names, for each file, the revision the commit replaces and the one it writes. A file is
// completed only while it still holds one of the two; when another program has written either file since
// the commit stopped, the whole commit is dropped and that program's bytes stay. A journal of the first
// form ({"v":1}, which names nothing) is completed as it always was.
std::expected<void, ConfigStoreError> replay_commit_journal(const std::filesystem::path& config_dir);

// Removes a file; one that does not exist counts as removed.
std::expected<void, ConfigStoreError> remove_commit_file(const std::filesystem::path& path);

// What a commit replaces: the revision of each file its writer started from. An absent one is the file as
// the commit finds it. Either way each file is compared once more right before it is replaced, since
// programs that take no lock (editors, sync tools) may write it meanwhile.
struct CommitBase {
  std::optional<std::string> remotes;
  std::optional<std::string> chat_focus;
};

// The two-file commit on already serialised bytes. The caller holds the commit lock and has replayed
// the journal. Without chat-focus bytes only "remotes.json" is written. When "chat-focus.json" cannot be
// written, "remotes.json" is rolled back to its previous content (or removed when there was none), unless
// another program wrote it meanwhile. A file that is no longer its base is a conflict.
std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes, const CommitBase& base = {});

}  // namespace zx
