#include "cli/config_access.hpp"

#include <cstdlib>

#include "backend/platform_backend.hpp"
#include "cli/cli_messages.hpp"
#include "cli/reload_notice.hpp"
#include "store/config_store.hpp"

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
                                          cli_text::kReadonlyLoadHint));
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
    // The commit lock is held already; the store's own load would wait for the read lock behind it.
    LoadedConfig loaded = load_config_state_unlocked(config_dir);
    if (!loaded.library) {
      return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                            joined(cli_text::kLockedLoadFailed, loaded.library.error()),
                                            cli_text::kLockedLoadHint));
    }
    RemoteLibrary library = std::move(*loaded.library);
    auto changed = change(library, loaded);
    if (!changed) return std::unexpected(std::move(changed.error()));
    answer = std::move(changed->answer);
    if (dry_run) {
      if (auto checked = check_library(library, built_platform_name()); !checked) {
        return std::unexpected(
            make_cli_error(CliExit::kRefused, joined(cli_text::kDryRunCheckFailed, checked.error()), ""));
      }
      return answer;
    }
    std::optional<std::string_view> chat_focus_bytes;
    if (changed->chat_focus_text) chat_focus_bytes = *changed->chat_focus_text;
    if (auto saved =
            commit_library_and_chat_focus(config_dir, library, built_platform_name(), chat_focus_bytes);
        !saved) {
      return std::unexpected(make_cli_error(
          CliExit::kEnvironment, joined(cli_text::kSaveFailed, saved.error()), cli_text::kSaveHint));
    }
  }  // the commit lock is released here, before the running program is contacted
  if (auto noticed = notify_desktop_reload(config_dir); !noticed)
    return std::unexpected(std::move(noticed.error()));
  return answer;
}

}  // namespace zx
