#include "cli/config_access.hpp"

#include <cstdlib>

#include "backend/platform_backend.hpp"
#include "cli/cli_messages.hpp"
#include "cli/reload_notice.hpp"
#include "store/config_store.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

std::string joined(std::string_view prefix, const ConfigStoreError& error) {
  std::string text(prefix);
  text += error.display();
  return text;
}

// The file a library counts as read from: a library made from "learned-remotes.json" alone has none.
std::optional<std::filesystem::path> reported_source(const std::optional<std::filesystem::path>& path) {
  if (path && path->filename() == kLegacyLearnedRemotesFile) return std::nullopt;
  return path;
}

// A change is made again on a file another program rewrote while it was being written; past this many
// tries in a row the file keeps changing and the command is refused.
constexpr int kWriteAttempts = 4;

// A path as one word for a POSIX shell: in single quotes, each quote inside closed, escaped and reopened.
std::string shell_quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : decode_utf8_lossy(path.native())) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Whether a failed load failed on the bytes of "remotes.json" itself (damaged, cut short, too large), as
// opposed to the lock, a permission or the older files: only then is moving that file aside the way out.
// Looked at again on this failure path alone, so that a successful load costs nothing more.
bool library_file_is_damaged(const std::filesystem::path& config_dir) {
  auto content = read_file_if_exists(config_dir / kRemotesFile, kMaxConfigBytes);
  if (!content) return content.error().kind == ConfigStoreError::Kind::Message;  // larger than allowed
  return *content && !read_remotes_text(**content);
}

// What a changing command's attempt came to: its answer, or nothing when a file it was about to replace
// had moved on since it was read (nothing of the change is on disk then).
using Attempt = std::expected<std::optional<CliAnswer>, CliError>;

// One pass of load, change, and check or commit, under the commit lock the caller holds. The commit names
// the revisions the change started from, so an editor's save landing meanwhile is never written over.
Attempt load_change_commit(const std::filesystem::path& config_dir, bool dry_run,
                           const LibraryAndChatFocusChange& change) {
  LoadedConfig loaded = load_config_state_unlocked(config_dir);
  if (!loaded.library) {
    return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                          joined(cli_text::kLockedLoadFailed, loaded.library.error()),
                                          load_failure_hint(config_dir, cli_text::kLockedLoadHint)));
  }
  RemoteLibrary library = std::move(*loaded.library);
  auto changed = change(library, loaded);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (dry_run) {
    if (auto checked = check_library(library, built_platform_name()); !checked) {
      return std::unexpected(
          make_cli_error(CliExit::kRefused, joined(cli_text::kDryRunCheckFailed, checked.error()), ""));
    }
    return std::move(changed->answer);
  }
  auto bytes = serialize_library(library, built_platform_name());
  if (!bytes) {
    return std::unexpected(make_cli_error(CliExit::kEnvironment, joined(cli_text::kSaveFailed, bytes.error()),
                                          cli_text::kSaveHint));
  }
  std::optional<std::string_view> chat_focus_bytes;
  if (changed->chat_focus_text) chat_focus_bytes = *changed->chat_focus_text;
  const CommitBase base{loaded.library_revision, chat_focus_bytes ? loaded.chat_revision : std::nullopt};
  auto saved = commit_library_and_chat_focus(config_dir, std::string_view(*bytes), chat_focus_bytes, base);
  if (saved) return std::move(changed->answer);
  // A conflict leaves nothing of the change on disk (a commit whose rollback failed is no conflict).
  if (saved.error().is_conflict()) return std::optional<CliAnswer>{};
  return std::unexpected(make_cli_error(CliExit::kEnvironment, joined(cli_text::kSaveFailed, saved.error()),
                                        cli_text::kSaveHint));
}

}  // namespace

std::filesystem::path resolve_config_dir(const std::optional<std::filesystem::path>& given) {
  if (given) return *given;
  if (const char* home = std::getenv("HOME")) {
    return std::filesystem::path(home) / "Library" / "Application Support" / "Zentravox";
  }
  return ".zentravox";
}

nlohmann::json offline_answer() {
  return {{"ok", true}, {"mode", "offline"}};
}

nlohmann::json offline_change_answer(bool dry_run) {
  nlohmann::json answer = offline_answer();
  answer["dry_run"] = dry_run;
  return answer;
}

std::expected<LoadedLibrary, CliError> load_library_readonly(const std::filesystem::path& config_dir) {
  // The store's load answers the empty library for a directory it cannot examine, and otherwise reads
  // under the shared read lock, which it releases before returning.
  // Nothing is saved from here, so no revision is computed.
  LoadedConfig loaded = load_config_state(config_dir, Revisions::Skip);
  if (!loaded.library) {
    return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                          joined(cli_text::kReadonlyLoadFailed, loaded.library.error()),
                                          load_failure_hint(config_dir, cli_text::kReadonlyLoadHint)));
  }
  return LoadedLibrary{std::move(*loaded.library), reported_source(loaded.library_path)};
}

CliResult run_write_sequence(const std::filesystem::path& config_dir, bool dry_run,
                             const LibraryChange& change) {
  return run_write_sequence_with_chat_focus(
      config_dir, dry_run,
      [&](RemoteLibrary& library, const LoadedConfig&) -> std::expected<ChangeWithChatFocus, CliError> {
        CliResult answer = change(library);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return ChangeWithChatFocus{std::move(*answer), std::nullopt};
      });
}

CliResult run_write_sequence_with_chat_focus(const std::filesystem::path& config_dir, bool dry_run,
                                             const LibraryAndChatFocusChange& change) {
  CliAnswer answer;
  {
    auto lock = acquire_commit_lock(config_dir);
    if (!lock) {
      return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                            joined(cli_text::kCommitLockFailed, lock.error()),
                                            cli_text::kDirectoryPermissionHint));
    }
    if (auto replayed = replay_commit_journal(config_dir); !replayed) {
      return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                            joined(cli_text::kJournalReplayFailed, replayed.error()),
                                            cli_text::kDirectoryPermissionHint));
    }
    // Editors and sync tools take no lock: when one saved while the change was written, the change is made
    // again on what it saved (the lock is still held, so no other writer of ours comes between).
    std::optional<CliAnswer> done;
    for (int attempt = 0; attempt < kWriteAttempts && !done; ++attempt) {
      Attempt outcome = load_change_commit(config_dir, dry_run, change);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      done = std::move(*outcome);
    }
    if (!done) {
      return std::unexpected(
          make_cli_error_static(CliExit::kRefused, cli_text::kKeptChanging, cli_text::kKeptChangingHint));
    }
    if (dry_run) return std::move(*done);
    answer = std::move(*done);
  }  // the commit lock is released here, before the running program is contacted
  if (auto noticed = notify_desktop_reload(config_dir); !noticed)
    return std::unexpected(std::move(noticed.error()));
  return answer;
}

std::string load_failure_hint(const std::filesystem::path& config_dir, std::string_view usual) {
  if (!library_file_is_damaged(config_dir)) return std::string(usual);
  const std::filesystem::path file = config_dir / kRemotesFile;
  std::filesystem::path aside = file;
  aside += cli_text::kDamagedLibraryAside;
  return fill_message(cli_text::kDamagedLibraryHint, {shell_quoted(file), shell_quoted(aside)});
}

}  // namespace zx
