/*
 * Three saves share one sequence: take the commit lock and finish any earlier interrupted commit
 * (lock_and_replay), compare each named revision with the file on disk, then write. The
 * library-only and joint saves hand their bytes to commit_library_and_chat_focus, passing the
 * named revisions as its base so each file is compared again right before it is replaced. The
 * chat-only save calls write_file_atomic itself, guarded by the revision it has just read. The
 * lock stays in a local for the rest of each call. Each returns the SHA-256 hex of the bytes given
 * as the new revision.
 */
#include "store/checked_save.hpp"

#include "base/try.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/revision.hpp"
#include "store/store_messages.hpp"

namespace zx {
namespace {

// The file's current revision, or a conflict with `conflict` when it is not the expected one.
std::expected<std::string, ConfigStoreError> check_revision(const std::filesystem::path& path,
                                                            const std::optional<std::string>& expected,
                                                            std::string_view conflict) {
  // Errors from file_revision pass through unchanged. With no expected revision, any current one
  // is accepted and returned.
  auto current = file_revision(path);
  if (!current) return std::unexpected(current.error());
  if (expected && *current != *expected) return std::unexpected(ConfigStoreError::conflict(conflict));
  return current;
}

// Takes the commit lock and finishes any earlier commit.
std::expected<CommitLock, ConfigStoreError> lock_and_replay(const std::filesystem::path& config_dir) {
  auto lock = acquire_commit_lock(config_dir);
  if (!lock) return std::unexpected(lock.error());
  // Replay runs only once the lock is held, so no other locking writer can start a commit while a
  // half-finished one is completed. A failed replay returns its error before anything is written.
  ZX_TRY(replay_commit_journal(config_dir));
  return lock;
}

}  // namespace

std::expected<std::string, ConfigStoreError> save_library_bytes_checked(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    const std::optional<std::string>& expected_library_revision) {
  auto lock = lock_and_replay(config_dir);
  if (!lock) return std::unexpected(lock.error());
  // This check reports the caller's conflict early; the commit compares the file once more just
  // before its rename.
  if (expected_library_revision) {
    ZX_TRY(check_revision(config_dir / kRemotesFile, expected_library_revision, store_msg::kLibraryConflict));
  }
  // Without a named revision the commit takes the file as it finds it as its base.
  ZX_TRY(commit_library_and_chat_focus(config_dir, library_bytes, std::nullopt,
                                       CommitBase{expected_library_revision, {}}));
  return sha256_hex(library_bytes);
}

std::expected<std::string, ConfigStoreError> save_chat_focus_checked(
    const std::filesystem::path& config_dir, std::string_view chat_focus_bytes,
    const std::optional<std::string>& expected_chat_revision,
    const std::optional<std::string>& expected_library_revision) {
  auto lock = lock_and_replay(config_dir);
  if (!lock) return std::unexpected(lock.error());
  if (expected_library_revision) {
    ZX_TRY(check_revision(config_dir / kRemotesFile, expected_library_revision,
                          store_msg::kLibraryConflictForChatFocus));
  }
  // The chat revision is read even when none was expected, because it becomes the guard of the
  // write. Example: with "abc" on disk, "abc" is the revision the rename requires; if an editor
  // writes "def" in between, the write fails as a conflict.
  ZX_ASSIGN_OR_RETURN(std::string current, check_revision(config_dir / kChatFocusFile, expected_chat_revision,
                                                          store_msg::kChatFocusConflict));
  AtomicWriteOptions options;
  options.links = LinkHandling::WriteThrough;  // a chat-focus.json the user linked stays a link
  options.replaces_revision = std::move(current);
  options.conflict_text = store_msg::kChatFocusConflict;
  ZX_TRY(write_file_atomic(config_dir / kChatFocusFile, chat_focus_bytes, options));
  return sha256_hex(chat_focus_bytes);
}

std::expected<SavedRevisions, ConfigStoreError> save_library_bytes_and_chat_focus_checked(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes,
    const std::optional<std::string>& expected_library_revision,
    const std::optional<std::string>& expected_chat_revision) {
  auto lock = lock_and_replay(config_dir);
  if (!lock) return std::unexpected(lock.error());
  if (expected_library_revision) {
    ZX_TRY(check_revision(config_dir / kRemotesFile, expected_library_revision, store_msg::kLibraryConflict));
  }
  // The chat check runs even without chat bytes, when the commit writes only remotes.json, so a
  // stale chat file still stops the save.
  if (expected_chat_revision) {
    ZX_TRY(
        check_revision(config_dir / kChatFocusFile, expected_chat_revision, store_msg::kChatFocusConflict));
  }
  // A file whose revision was not named is the commit's base as the commit finds it.
  CommitBase base{expected_library_revision, chat_focus_bytes ? expected_chat_revision : std::nullopt};
  ZX_TRY(commit_library_and_chat_focus(config_dir, library_bytes, chat_focus_bytes, base));
  SavedRevisions revisions{sha256_hex(library_bytes), std::nullopt};
  // The chat revision stays empty when no chat bytes were given, since that file was not written.
  if (chat_focus_bytes) revisions.chat_revision = sha256_hex(*chat_focus_bytes);
  return revisions;
}

}  // namespace zx
