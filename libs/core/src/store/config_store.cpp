/*
 * Serialises the library before handing bytes to the byte-level saves and commit, so each entry
 * here only adds the checks and the text. serialize_library runs the library checks with
 * `platform` and the size limit, and any refusal is returned before a byte-level call is made. No
 * configuration file is touched in that case.
 */
#include "store/config_store.hpp"
#include "base/try.hpp"

namespace zx {

std::expected<std::string, ConfigStoreError> save_library_checked(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, const std::optional<std::string>& expected_library_revision) {
  // A failed check or an over-limit text returns here with the Message error from
  // serialize_library, and no byte-level save is called.
  auto bytes = serialize_library(library, platform);
  if (!bytes) return std::unexpected(bytes.error());
  return save_library_bytes_checked(config_dir, *bytes, expected_library_revision);
}

std::expected<SavedRevisions, ConfigStoreError> save_library_and_chat_focus_checked(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, std::optional<std::string_view> chat_focus_bytes,
    const std::optional<std::string>& expected_library_revision,
    const std::optional<std::string>& expected_chat_revision) {
  auto bytes = serialize_library(library, platform);
  if (!bytes) return std::unexpected(bytes.error());
  return save_library_bytes_and_chat_focus_checked(config_dir, *bytes, chat_focus_bytes,
                                                   expected_library_revision, expected_chat_revision);
}

std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, const RemoteLibrary& library,
    std::optional<std::string_view> platform, std::optional<std::string_view> chat_focus_bytes,
    const CommitBase& base) {
  auto bytes = serialize_library(library, platform);
  if (!bytes) return std::unexpected(bytes.error());
  // Normally already done by the caller right after taking the lock; finishing an earlier commit here
  // as well keeps this entry safe on its own.
  ZX_TRY(replay_commit_journal(config_dir));
  // The std::string_view cast selects the overload that takes the serialised bytes rather than
  // this one, which takes a RemoteLibrary.
  return commit_library_and_chat_focus(config_dir, std::string_view(*bytes), chat_focus_bytes, base);
}

}  // namespace zx
