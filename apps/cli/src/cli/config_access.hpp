#pragma once

// How commands reach the configuration: the directory rule, the read-only load, and the write sequence
// every changing command follows (commit lock, journal replay, load, change, check or save, unlock,
// reload notice).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_error.hpp"
#include "model/library.hpp"
#include "store/config_load.hpp"

namespace zx {

// --config-dir unchanged; otherwise "$HOME/Library/Application Support/Zentravox" when HOME is set (even
// empty); otherwise ".zentravox". Nothing is created or examined.
std::filesystem::path resolve_config_dir(const std::optional<std::filesystem::path>& given);

struct LoadedLibrary {
  RemoteLibrary library;
  std::optional<std::filesystem::path> source;  // the file the library was read from
};

// A missing directory reads as the empty library; otherwise the store's load under the shared read lock.
std::expected<LoadedLibrary, CliError> load_library_readonly(const std::filesystem::path& config_dir);

// The hint for a load that failed: when "remotes.json" is there but holds no library, the ways out of
// that (move it aside, or the window's reset); otherwise `usual`.
std::string load_failure_hint(const std::filesystem::path& config_dir, std::string_view usual);

// The command's own part of a write: looks up what it names, changes the library and builds its answer.
using LibraryChange = std::function<CliResult(RemoteLibrary& library)>;

// Runs `change` inside the write sequence and returns its answer, or the first failure. When another
// program rewrites a file while the change is written, the change is made again on a fresh load of it,
// a few times at most (then refused with exit 4): `change` must do the same whenever it runs.
CliResult run_write_sequence(const std::filesystem::path& config_dir, bool dry_run,
                             const LibraryChange& change);

// A change that may also rewrite "chat-focus.json" in the same commit; it sees the whole load made
// under the commit lock (the current chat-focus text included).
struct ChangeWithChatFocus {
  CliAnswer answer;
  std::optional<std::string> chat_focus_text;  // written together with "remotes.json" when set
};
using LibraryAndChatFocusChange = std::function<std::expected<ChangeWithChatFocus, CliError>(
    RemoteLibrary& library, const LoadedConfig& loaded)>;

// The same write sequence, committing both files at once.
CliResult run_write_sequence_with_chat_focus(const std::filesystem::path& config_dir, bool dry_run,
                                             const LibraryAndChatFocusChange& change);

// The answer members every computed answer carries.
nlohmann::json offline_answer();
// The same plus "dry_run" for the answers of changing commands.
nlohmann::json offline_change_answer(bool dry_run);

}  // namespace zx
