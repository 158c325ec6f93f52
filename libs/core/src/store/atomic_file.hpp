#pragma once

// Crash-safe file writing: temporary file beside the target, full flush, atomic rename, directory flush.

#include "base/file_read.hpp"
#include "store/config_files.hpp"
#include "store/config_store_error.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// Writes all of `bytes` to `fd`, repeating interrupted and partial writes. Returns 0 or the error number.
int write_whole(int fd, std::string_view bytes);

// Flushes an open descriptor to stable storage: F_FULLFSYNC where the platform has it, fsync otherwise.
// Interrupted calls are repeated. Returns 0 or the error number.
int full_flush_fd(int fd);

// Writes `bytes` to `path` so that the target is at every instant either entirely old or entirely new.
// Missing parent directories are created. The new file keeps the permission bits of the regular file it
// replaces (a new one gets 0666 as reduced by the creation mask); a private write is always mode 0600.
std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, bool private_file = false);

// Same, with a callback run after the temporary file is complete and flushed, right before the rename.
// Used by the commit's fault seam to stop a process exactly there.
std::expected<void, ConfigStoreError> write_file_atomic_with(const std::filesystem::path& path,
                                                             std::string_view bytes, bool private_file,
                                                             const std::function<void()>& before_rename);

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
