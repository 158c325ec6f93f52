#include "store/commit_journal.hpp"

#include "base/file_read.hpp"
#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_fault.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/store_messages.hpp"
#include "util/message_template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zx {
namespace {

std::atomic<CommitFaultHook> g_fault_hook{nullptr};

// More than the journal ever holds; only whether it is empty matters.
constexpr std::size_t kJournalReadLimit = 64;

CommitFault fault_at(CommitStep step) {
  const CommitFaultHook hook = g_fault_hook.load(std::memory_order_acquire);
  return hook ? hook(step) : CommitFault::None;
}

[[noreturn]] void fault_exit() {
  ::_exit(kCommitFaultExitStatus);
}

ConfigStoreError injected_error() {
  return ConfigStoreError::io(kInjectedFaultText);
}

// The options of the store's own files: never written through a link.
AtomicWriteOptions own_file(std::optional<mode_t> mode, bool private_file = false) {
  return {.private_file = private_file, .mode = mode, .links = LinkHandling::Replace, .before_rename = {}};
}

std::expected<void, ConfigStoreError> step_write(CommitStep step, const std::filesystem::path& path,
                                                 std::string_view bytes, AtomicWriteOptions options = {}) {
  const CommitFault fault = fault_at(step);
  if (fault == CommitFault::ExitBefore) fault_exit();
  if (fault == CommitFault::Fail) return std::unexpected(injected_error());
  if (fault == CommitFault::Skip) return {};
  if (fault == CommitFault::ExitBeforeRename) options.before_rename = [] { fault_exit(); };
  auto written = write_file_atomic(path, bytes, options);
  if (fault == CommitFault::ExitAfter) fault_exit();
  return written;
}

std::expected<void, ConfigStoreError> step_remove(CommitStep step, const std::filesystem::path& path) {
  const CommitFault fault = fault_at(step);
  if (fault == CommitFault::ExitBefore) fault_exit();
  if (fault == CommitFault::Fail) return std::unexpected(injected_error());
  if (fault == CommitFault::Skip) return {};
  auto removed = remove_commit_file(path);
  if (fault == CommitFault::ExitAfter || fault == CommitFault::ExitBeforeRename) fault_exit();
  return removed;
}

// Empties the journal in place: a change to the file, not to the folder, so it works where removing it
// does not (a folder that refuses changes, a file that is busy).
std::expected<void, ConfigStoreError> empty_journal(const std::filesystem::path& journal) {
  const CommitFault fault = fault_at(CommitStep::AbandonEmptyJournal);
  if (fault == CommitFault::ExitBefore) fault_exit();
  if (fault == CommitFault::Fail) return std::unexpected(injected_error());
  UniqueFd fd(::open(journal.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return std::unexpected(ConfigStoreError::from_errno(errno));
  if (const int err = full_flush_fd(fd.get()); err != 0)
    return std::unexpected(ConfigStoreError::from_errno(err));
  if (fault == CommitFault::ExitAfter || fault == CommitFault::ExitBeforeRename) fault_exit();
  return {};
}

// Makes sure no later replay completes a commit that failed: the journal is the commit's mark, so it goes
// first, and when it cannot be removed it is emptied (a replay treats an empty journal as abandoned).
// Only then the pending copies, which without a complete journal are never read. Failures are ignored.
void abandon_commit(const std::filesystem::path& config_dir) {
  const std::filesystem::path journal = config_dir / kCommitJournalFile;
  if (!step_remove(CommitStep::AbandonJournal, journal)) (void)empty_journal(journal);
  (void)step_remove(CommitStep::AbandonRemotesPending, config_dir / kRemotesPendingFile);
  (void)step_remove(CommitStep::AbandonChatPending, config_dir / kChatFocusPendingFile);
}

// Restores "remotes.json" to what it held before the commit. When there was no file, the one written is
// removed: what a link names (the link stays, dangling as before), never the link.
std::expected<void, ConfigStoreError> roll_back_remotes(const std::filesystem::path& remotes_path,
                                                        const std::optional<std::string>& previous) {
  if (previous) return step_write(CommitStep::RollbackRemotes, remotes_path, *previous);
  const CommitFault fault = fault_at(CommitStep::RollbackRemotes);
  if (fault == CommitFault::ExitBefore) fault_exit();
  if (fault == CommitFault::Fail) return std::unexpected(injected_error());
  auto written = resolve_write_target(remotes_path);
  if (!written) return std::unexpected(written.error());
  if (::unlink(written->c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(ConfigStoreError::from_errno(errno));
  }
  if (fault == CommitFault::ExitAfter) fault_exit();
  return {};
}

}  // namespace

void set_commit_fault_hook(CommitFaultHook hook) {
  g_fault_hook.store(hook, std::memory_order_release);
}

std::expected<void, ConfigStoreError> remove_commit_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  const int err = errno;
  return std::unexpected(
      ConfigStoreError::from_errno(err, fill_message(store_msg::kRemoveCommitFile, {path.string()})));
}

std::expected<void, ConfigStoreError> replay_commit_journal(const std::filesystem::path& config_dir) {
  const std::filesystem::path journal = config_dir / kCommitJournalFile;
  if (!path_exists(journal)) return {};

  // A journal is written whole (atomically); an empty one marks a commit abandoned after a failure whose
  // files could not be removed: apply nothing, only clear it.
  auto mark = read_file_if_exists(journal, kJournalReadLimit, /*follow_links=*/false);
  if (mark && *mark && (*mark)->empty()) {
    ZX_TRY(step_remove(CommitStep::ReplayRemoveJournal, journal));
    (void)remove_commit_file(config_dir / kRemotesPendingFile);
    (void)remove_commit_file(config_dir / kChatFocusPendingFile);
    sync_dir_best_effort(config_dir);
    return {};
  }

  struct Pair {
    const char* pending;
    const char* target;
    CommitStep step;
  };
  static constexpr Pair kPairs[] = {
      {kRemotesPendingFile, kRemotesFile, CommitStep::ReplayWriteRemotes},
      {kChatFocusPendingFile, kChatFocusFile, CommitStep::ReplayWriteChat},
  };
  for (const Pair& pair : kPairs) {
    const std::filesystem::path pending = config_dir / pair.pending;
    if (!path_exists(pending)) continue;
    auto content = read_file_if_exists(pending, kMaxConfigBytes, /*follow_links=*/false);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;  // vanished between the two looks
    ZX_TRY(step_write(pair.step, config_dir / pair.target, **content));
    ZX_TRY(remove_commit_file(pending));
  }
  ZX_TRY(step_remove(CommitStep::ReplayRemoveJournal, journal));
  sync_dir_best_effort(config_dir);
  return {};
}

std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes) {
  const std::filesystem::path remotes = config_dir / kRemotesFile;
  if (!chat_focus_bytes) return step_write(CommitStep::WriteRemotes, remotes, library_bytes);

  const std::filesystem::path chat = config_dir / kChatFocusFile;
  const std::filesystem::path remotes_pending = config_dir / kRemotesPendingFile;
  const std::filesystem::path chat_pending = config_dir / kChatFocusPendingFile;
  const std::filesystem::path journal = config_dir / kCommitJournalFile;

  // Keep the current library for a rollback.
  std::optional<std::string> previous;
  {
    const CommitFault fault = fault_at(CommitStep::ReadPrevious);
    if (fault == CommitFault::ExitBefore) fault_exit();
    std::expected<std::optional<std::string>, ConfigStoreError> content =
        fault == CommitFault::Fail ? std::unexpected(injected_error())
                                   : read_file_if_exists(remotes, kMaxConfigBytes);
    if (!content) {
      return std::unexpected(
          ConfigStoreError::io(std::string(store_msg::kRollbackReadFailed) + content.error().text));
    }
    previous = std::move(*content);
    if (fault == CommitFault::ExitAfter || fault == CommitFault::ExitBeforeRename) fault_exit();
  }

  // A pending copy holds its file's next content, so it is as private as that file (as what a link names).
  if (auto w = step_write(CommitStep::WriteRemotesPending, remotes_pending, library_bytes,
                          own_file(regular_file_mode(remotes)));
      !w) {
    return w;
  }
  if (auto w = step_write(CommitStep::WriteChatPending, chat_pending, *chat_focus_bytes,
                          own_file(regular_file_mode(chat)));
      !w) {
    (void)remove_commit_file(remotes_pending);
    return w;
  }
  // The journal is owner-only, like the lock file.
  if (auto w =
          step_write(CommitStep::WriteJournal, journal, kCommitJournalContent, own_file(std::nullopt, true));
      !w) {
    (void)remove_commit_file(remotes_pending);
    (void)remove_commit_file(chat_pending);
    return w;
  }
  if (auto w = step_write(CommitStep::WriteRemotes, remotes, library_bytes); !w) {
    abandon_commit(config_dir);
    return w;
  }
  auto chat_written = step_write(CommitStep::WriteChat, chat, *chat_focus_bytes);
  if (chat_written) {
    // The journal goes first: once it is gone the pending copies are never read again.
    (void)step_remove(CommitStep::RemoveJournal, journal);
    (void)step_remove(CommitStep::RemoveRemotesPending, remotes_pending);
    (void)step_remove(CommitStep::RemoveChatPending, chat_pending);
    return {};
  }

  const ConfigStoreError first = chat_written.error();
  // Restore first: a crash before the commit is abandoned leaves it whole for a replay to complete.
  auto rolled_back = roll_back_remotes(remotes, previous);
  abandon_commit(config_dir);
  if (rolled_back) {
    return std::unexpected(
        ConfigStoreError::io(std::string(store_msg::kChatWriteRolledBack) + first.display()));
  }
  return std::unexpected(ConfigStoreError::io(
      fill_message(store_msg::kChatWriteRollbackFailed, {first.display(), rolled_back.error().display()})));
}

}  // namespace zx
