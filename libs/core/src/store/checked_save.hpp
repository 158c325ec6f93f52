#pragma once

// Saves with revision checks: each takes the commit lock, completes an unfinished commit, compares the
// current revisions with the ones its caller started from, and only then writes; each file written is
// compared once more right before it is replaced (programs that take no lock may write it meanwhile).

#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zx {

// New revisions after a joint save: the library's, and the chat-focus file's when bytes were given.
struct SavedRevisions {
  std::string library_revision;
  std::optional<std::string> chat_revision;
  bool operator==(const SavedRevisions&) const = default;
};

// "remotes.json" from already serialised (and checked) bytes. Gives the new revision.
std::expected<std::string, ConfigStoreError> save_library_bytes_checked(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    const std::optional<std::string>& expected_library_revision);

// "chat-focus.json". Gives the new revision.
std::expected<std::string, ConfigStoreError> save_chat_focus_checked(
    const std::filesystem::path& config_dir, std::string_view chat_focus_bytes,
    const std::optional<std::string>& expected_chat_revision,
    const std::optional<std::string>& expected_library_revision);

// Both files in one commit, from already serialised (and checked) library bytes.
std::expected<SavedRevisions, ConfigStoreError> save_library_bytes_and_chat_focus_checked(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes,
    const std::optional<std::string>& expected_library_revision,
    const std::optional<std::string>& expected_chat_revision);

}  // namespace zx
