#pragma once

// Crash-safe file writing: temporary file beside the target, full flush, atomic rename, directory flush.

#include "base/file_read.hpp"
#include "store/config_files.hpp"
#include "store/config_store_error.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zx {

// Writes all of `bytes` to `fd`, repeating interrupted and partial writes. Returns 0 or the error number.
int write_whole(int fd, std::string_view bytes);

// Flushes an open descriptor to stable storage: F_FULLFSYNC where the platform has it, fsync otherwise.
// Interrupted calls are repeated. Returns 0 or the error number.
int full_flush_fd(int fd);

// How an atomic write treats a symbolic link standing at the path it is given.
enum class LinkHandling : std::uint8_t {
  // The link itself is replaced by the new file. Every output path but the user's own configuration files:
  // a link found there may have been planted by someone else (in a shared folder such as /tmp), and
  // writing through it would put our bytes wherever they chose.
  Replace,
  // The file the link names is replaced and the link stays: only for "remotes.json" and
  // "chat-focus.json" in the configuration folder, which a user links on purpose into a dotfiles or synced
  // folder. Chains are followed, each relative link read from the folder it sits in; a link whose target
  // does not exist yet gets that target written.
  WriteThrough,
};

struct AtomicWriteOptions {
  // Owner-only (0600) whatever the file replaced.
  bool private_file = false;
  // Exactly these permission bits. Without them (and not private), the new file keeps those of the regular
  // file it replaces; a new one gets 0666 as reduced by the creation mask.
  std::optional<mode_t> mode;
  LinkHandling links = LinkHandling::Replace;
  // Run after the temporary file is complete and flushed, right before the rename. Used by the commit's
  // fault seam to stop a process exactly there.
  std::function<void()> before_rename;
  // The revision the replaced file must still have right before the rename ("missing": there must be
  // none). Editors and sync tools take no lock, so a file checked when the write began may have moved on
  // while the new one was written and flushed: then the temporary file is removed and the write fails
  // with a conflict carrying `conflict_text`. What remains unguarded is the rename itself.
  std::optional<std::string> replaces_revision;
  std::string_view conflict_text;
};

// Writes `bytes` to `path` so that the target is at every instant either entirely old or entirely new:
// a temporary file beside the file replaced (beside what a link names), full flush, rename, flush of
// that folder. Missing parent directories of `path` are created. A link that loops is the io error of
// ELOOP, and nothing is written.
std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes,
                                                        const AtomicWriteOptions& options);

// The same with the default options: a link at `path` is replaced, the replaced file's bits kept; a
// private write is always mode 0600.
std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, bool private_file = false);

// Test seam: run in every atomic write that names the revision it replaces, once its temporary file is
// complete, right before that revision is compared for the last time, with the file about to be replaced.
// Tests put another program's write here. Process-wide; nullptr removes it.
using ReplaceSeam = void (*)(const std::filesystem::path& replaced);
void set_replace_seam(ReplaceSeam seam);

// The file a write of `path` through links replaces: `path` itself when it is no symbolic link, otherwise
// what the link names, followed through chains; a dangling link gives its (absent) target. A loop, or a
// chain longer than the system follows, is the io error of ELOOP.
std::expected<std::filesystem::path, ConfigStoreError> resolve_write_target(
    const std::filesystem::path& path);

// The permission bits of the regular file at `path` (following links); none when there is no such file.
std::optional<mode_t> regular_file_mode(const std::filesystem::path& path);

// Whether `path` (following links) is a regular file with no permission bits for group or others: copies
// of it are made owner-only too, so that none reveals more than the file.
bool is_owner_only_file(const std::filesystem::path& path);

// Writes `bytes` to `target`, which must not exist yet (std::errc::file_exists when it does, a link
// included), as a file with exactly the permission bits `mode`. A partial file is removed.
std::error_code write_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// The temporary file name of one atomic write of `path`: the target's file name (or "config" when it is
// not valid UTF-8), ".tmp-" and 32 lower-case hexadecimal digits of a fresh UUID.
std::string atomic_temp_name(const std::filesystem::path& path);
inline constexpr std::string_view kTempInfix = ".tmp-";

// Opens the directory and flushes it fully; every failure is ignored.
void sync_dir_best_effort(const std::filesystem::path& dir);

// Reads a whole regular file of at most `limit` bytes (read_regular_file). An absent file gives
// std::nullopt; a larger one "配置文件过大"; a device, FIFO or socket (or, without `follow_links`, a
// symbolic link) an io error; other failures an io error whose text is the system's description.
std::expected<std::optional<std::string>, ConfigStoreError> read_file_if_exists(
    const std::filesystem::path& path, std::size_t limit = kMaxConfigBytes, bool follow_links = true);

// The store's form of a failed bounded read.
ConfigStoreError config_read_error(const FileReadError& error);

}  // namespace zx
