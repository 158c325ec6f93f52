#include "store/commit_journal.hpp"

#include "base/file_read.hpp"
#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_fault.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/revision.hpp"
#include "store/store_messages.hpp"
#include "util/message_template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>

namespace zx {
namespace {

std::atomic<CommitFaultHook> g_fault_hook{nullptr};

// More than the journal ever holds (two pairs of revisions).
constexpr std::size_t kJournalReadLimit = 4096;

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
  AtomicWriteOptions options;
  options.private_file = private_file;
  options.mode = mode;
  return options;
}

// The options of "remotes.json" and "chat-focus.json": written through a link the user made, and only
// while the file is still the revision `replaces` (none: whatever it holds, as an old journal's replay).
AtomicWriteOptions config_file(std::optional<std::string> replaces, std::string_view conflict_text) {
  AtomicWriteOptions options;
  options.links = LinkHandling::WriteThrough;
  options.replaces_revision = std::move(replaces);
  options.conflict_text = conflict_text;
  return options;
}

// The revision a file has at the start of a commit, unless its writer named one.
std::expected<std::string, ConfigStoreError> base_revision(const std::optional<std::string>& named,
                                                           const std::filesystem::path& file) {
  if (named) return *named;
  return file_revision(file);
}

// One file of a two-file commit as the journal names it: the revision replaced and the one written.
struct JournalEntry {
  std::string from;
  std::string to;
};

// The journal: the two entries, or none for the first form, which named nothing.
struct Journal {
  std::optional<JournalEntry> remotes;
  std::optional<JournalEntry> chat_focus;
  bool names_revisions = false;
};

constexpr int kJournalVersion = 2;

std::string encode_journal(const JournalEntry& remotes, const JournalEntry& chat_focus) {
  const nlohmann::json journal = {
      {"v", kJournalVersion},
      {kRemotesFile, {{"from", remotes.from}, {"to", remotes.to}}},
      {kChatFocusFile, {{"from", chat_focus.from}, {"to", chat_focus.to}}},
  };
  return journal.dump();
}

std::optional<JournalEntry> read_entry(const nlohmann::json& journal, const char* file) {
  const auto it = journal.find(file);
  if (it == journal.end() || !it->is_object()) return std::nullopt;
  const auto from = it->find("from");
  const auto to = it->find("to");
  if (from == it->end() || to == it->end() || !from->is_string() || !to->is_string()) return std::nullopt;
  return JournalEntry{from->get<std::string>(), to->get<std::string>()};
}

// Anything but a journal of this form is taken as the first form: replayed whole, as it always was.
Journal decode_journal(std::string_view text) {
  Journal journal;
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return journal;
  const auto version = value.find("v");
  if (version == value.end() || *version != kJournalVersion) return journal;
  journal.remotes = read_entry(value, kRemotesFile);
  journal.chat_focus = read_entry(value, kChatFocusFile);
  journal.names_revisions = true;
  return journal;
}

std::expected<void, ConfigStoreError> step_write(CommitStep step, const std::filesystem::path& path,
                                                 std::string_view bytes, AtomicWriteOptions options) {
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

// Restores "remotes.json" to what it held before the commit, while it still holds what the commit wrote
// (`written`): another program's bytes written since are theirs to keep. When there was no file, the one
// written is removed: what a link names (the link stays, dangling as before), never the link.
std::expected<void, ConfigStoreError> roll_back_remotes(const std::filesystem::path& remotes_path,
                                                        const std::optional<std::string>& previous,
                                                        const std::string& written) {
  if (previous) {
    return step_write(CommitStep::RollbackRemotes, remotes_path, *previous,
                      config_file(written, store_msg::kLibraryConflict));
  }
  const CommitFault fault = fault_at(CommitStep::RollbackRemotes);
  if (fault == CommitFault::ExitBefore) fault_exit();
  if (fault == CommitFault::Fail) return std::unexpected(injected_error());
  auto target = resolve_write_target(remotes_path);
  if (!target) return std::unexpected(target.error());
  auto current = file_revision(*target);
  if (!current) return std::unexpected(current.error());
  if (*current != written && *current != kMissingRevision)
    return std::unexpected(ConfigStoreError::conflict(store_msg::kLibraryConflict));
  if (::unlink(target->c_str()) != 0 && errno != ENOENT) {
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
  const std::filesystem::path journal_path = config_dir / kCommitJournalFile;
  if (!path_exists(journal_path)) return {};

  // A journal is written whole (atomically); an empty one marks a commit abandoned after a failure whose
  // files could not be removed: apply nothing, only clear it.
  auto mark = read_file_if_exists(journal_path, kJournalReadLimit, /*follow_links=*/false);
  if (mark && *mark && (*mark)->empty()) {
    ZX_TRY(step_remove(CommitStep::ReplayRemoveJournal, journal_path));
    (void)remove_commit_file(config_dir / kRemotesPendingFile);
    (void)remove_commit_file(config_dir / kChatFocusPendingFile);
    sync_dir_best_effort(config_dir);
    return {};
  }
  const Journal journal = mark && *mark ? decode_journal(**mark) : Journal{};

  struct Pair {
    const char* pending;
    const char* target;
    CommitStep step;
    std::string_view conflict_text;
    const std::optional<JournalEntry>& entry;
  };
  const Pair pairs[] = {
      {kRemotesPendingFile, kRemotesFile, CommitStep::ReplayWriteRemotes, store_msg::kLibraryConflict,
       journal.remotes},
      {kChatFocusPendingFile, kChatFocusFile, CommitStep::ReplayWriteChat, store_msg::kChatFocusConflict,
       journal.chat_focus},
  };
  // What each pair needs, decided for both before either is written: a commit whose files another
  // program wrote since is dropped whole, so that no half of it lands over their bytes.
  struct Plan {
    std::string bytes;
    std::optional<std::string> replaces;  // none: the old journal form, written whatever the file holds
    bool done = false;                    // the file already holds the commit's bytes
  };
  // Dropping removes the journal and the pending copies and leaves both files as they are.
  const auto drop_commit = [&]() -> std::expected<void, ConfigStoreError> {
    abandon_commit(config_dir);
    sync_dir_best_effort(config_dir);
    return {};
  };
  std::optional<Plan> plans[std::size(pairs)];
  bool drop = false;
  for (std::size_t i = 0; i < std::size(pairs) && !drop; ++i) {
    const Pair& pair = pairs[i];
    const std::filesystem::path pending = config_dir / pair.pending;
    if (!path_exists(pending)) continue;
    auto content = read_file_if_exists(pending, kMaxConfigBytes, /*follow_links=*/false);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;  // vanished between the two looks
    Plan plan{std::move(**content), std::nullopt, false};
    if (journal.names_revisions) {
      auto current = file_revision(config_dir / pair.target);
      if (!current) return std::unexpected(current.error());
      if (!pair.entry || sha256_hex(plan.bytes) != pair.entry->to) {
        drop = true;  // a pending copy the journal does not describe is no part of its commit
      } else if (*current == pair.entry->to) {
        plan.done = true;
      } else if (*current == pair.entry->from) {
        plan.replaces = *current;
      } else {
        drop = true;
      }
    }
    plans[i] = std::move(plan);
  }
  if (drop) return drop_commit();
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    if (!plans[i]) continue;
    const Pair& pair = pairs[i];
    if (!plans[i]->done) {
      auto written = step_write(pair.step, config_dir / pair.target, plans[i]->bytes,
                                config_file(plans[i]->replaces, pair.conflict_text));
      if (!written && written.error().is_conflict()) {
        // Written by another program between the look and the rename: theirs stays, the rest is dropped.
        return drop_commit();
      }
      ZX_TRY(std::move(written));
    }
    ZX_TRY(remove_commit_file(config_dir / pair.pending));
  }
  ZX_TRY(step_remove(CommitStep::ReplayRemoveJournal, journal_path));
  sync_dir_best_effort(config_dir);
  return {};
}

std::expected<void, ConfigStoreError> commit_library_and_chat_focus(
    const std::filesystem::path& config_dir, std::string_view library_bytes,
    std::optional<std::string_view> chat_focus_bytes, const CommitBase& base) {
  const std::filesystem::path remotes = config_dir / kRemotesFile;
  if (!chat_focus_bytes) {
    auto from = base_revision(base.remotes, remotes);
    if (!from) return std::unexpected(from.error());
    return step_write(CommitStep::WriteRemotes, remotes, library_bytes,
                      config_file(std::move(*from), store_msg::kLibraryConflict));
  }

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
  // The bytes kept are the ones replaced: they must be what the writer started from.
  const JournalEntry remotes_entry{previous ? sha256_hex(*previous) : std::string(kMissingRevision),
                                   sha256_hex(library_bytes)};
  if (base.remotes && *base.remotes != remotes_entry.from)
    return std::unexpected(ConfigStoreError::conflict(store_msg::kLibraryConflict));
  auto chat_from = base_revision(base.chat_focus, chat);
  if (!chat_from) return std::unexpected(chat_from.error());
  const JournalEntry chat_entry{std::move(*chat_from), sha256_hex(*chat_focus_bytes)};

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
  if (auto w = step_write(CommitStep::WriteJournal, journal, encode_journal(remotes_entry, chat_entry),
                          own_file(std::nullopt, true));
      !w) {
    (void)remove_commit_file(remotes_pending);
    (void)remove_commit_file(chat_pending);
    return w;
  }
  if (auto w = step_write(CommitStep::WriteRemotes, remotes, library_bytes,
                          config_file(remotes_entry.from, store_msg::kLibraryConflict));
      !w) {
    abandon_commit(config_dir);
    return w;
  }
  auto chat_written = step_write(CommitStep::WriteChat, chat, *chat_focus_bytes,
                                 config_file(chat_entry.from, store_msg::kChatFocusConflict));
  if (chat_written) {
    // The journal goes first: once it is gone the pending copies are never read again.
    (void)step_remove(CommitStep::RemoveJournal, journal);
    (void)step_remove(CommitStep::RemoveRemotesPending, remotes_pending);
    (void)step_remove(CommitStep::RemoveChatPending, chat_pending);
    return {};
  }

  const ConfigStoreError first = chat_written.error();
  // Restore first: a crash before the commit is abandoned leaves it whole for a replay to complete.
  auto rolled_back = roll_back_remotes(remotes, previous, remotes_entry.to);
  abandon_commit(config_dir);
  // Another program's write stops the commit as a conflict, so that its writer reads the files again and
  // makes its change on them. Not when the commit's own library stayed on disk (its rollback failed): a
  // change made again would then be made twice.
  const bool ours_left = !rolled_back && !rolled_back.error().is_conflict();
  const auto kind =
      first.is_conflict() && !ours_left ? ConfigStoreError::Kind::Conflict : ConfigStoreError::Kind::Io;
  if (rolled_back) {
    return std::unexpected(
        ConfigStoreError{kind, std::string(store_msg::kChatWriteRolledBack) + first.display()});
  }
  return std::unexpected(ConfigStoreError{
      kind,
      fill_message(store_msg::kChatWriteRollbackFailed, {first.display(), rolled_back.error().display()})});
}

}  // namespace zx
