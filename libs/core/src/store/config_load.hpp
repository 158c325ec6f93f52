#pragma once

// Loading the configuration directory: the library (read, or migrated from older documents), the raw
// text of "chat-focus.json" and the revisions of both files, in one consistent snapshot. Loading never
// writes a configuration file; only the read lock may create the empty lock file or complete an
// unfinished two-file commit.

#include "model/library.hpp"
#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

struct LoadedConfig {
  // The library read or migrated, or the error that prevented it.
  std::expected<RemoteLibrary, ConfigStoreError> library = RemoteLibrary{};
  // The file the library came from: "remotes.json", or for a migration "profiles.json" when it was read,
  // else "learned-remotes.json". Absent for the empty library and when `library` holds an error.
  std::optional<std::filesystem::path> library_path;
  // The whole text of "chat-focus.json"; nullopt when the file does not exist. Parsing is the caller's.
  std::expected<std::optional<std::string>, ConfigStoreError> chat_focus_text = std::optional<std::string>{};
  // Revisions of "remotes.json" and "chat-focus.json"; absent when computing them failed.
  std::optional<std::string> library_revision;
  std::optional<std::string> chat_revision;
};

// Whether a load computes the revisions. Hashing costs about as much as reading the library, and a
// caller that never saves (a read-only command) has no use for them; without them both stay absent.
enum class Revisions { Compute, Skip };

// The library in the bytes of "remotes.json", read and checked as a load reads them.
std::expected<RemoteLibrary, ConfigStoreError> read_remotes_text(std::string_view text);

// Loads under the shared read lock (completing an unfinished commit first). Never fails as a whole.
LoadedConfig load_config_state(const std::filesystem::path& config_dir,
                               Revisions revisions = Revisions::Compute);

// The same load without taking any lock, for callers that already hold the commit lock or the read lock
// on this directory (a second flock from the same process would wait for the first).
LoadedConfig load_config_state_unlocked(const std::filesystem::path& config_dir,
                                        Revisions revisions = Revisions::Compute);

}  // namespace zx
