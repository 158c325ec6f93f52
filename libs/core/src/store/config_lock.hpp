#pragma once

// The advisory lock on ".zentravox-commit.lock" that serialises writers, and writers against readers,
// across processes and across threads of one process (every acquisition opens the file anew, and flock
// locks belong to the open file description).

#include "base/unique_fd.hpp"  // closing the descriptor also releases its flock
#include "store/config_store_error.hpp"

#include <expected>
#include <filesystem>

namespace zx {

enum class FlockMode { Shared, Exclusive };

// flock(2) on an open descriptor, repeating interrupted calls. Blocking by default. Gives true when the
// lock is held, false when a non-blocking request found it held elsewhere, or an io error.
std::expected<bool, ConfigStoreError> flock_fd(int fd, FlockMode mode, bool blocking = true);

// The exclusive lock held by a writer. Released when destroyed or on release().
class CommitLock {
 public:
  CommitLock() = default;
  explicit CommitLock(UniqueFd fd) : fd_(std::move(fd)) {}
  bool held() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void release() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// The shared lock held by a reader; it has no descriptor when the directory cannot be written by the
// user (a read-only configuration still loads, without a lock).
class ReadLock {
 public:
  ReadLock() = default;
  explicit ReadLock(UniqueFd fd) : fd_(std::move(fd)) {}
  bool has_descriptor() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void release() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// Creates the directory when missing, opens (creating, owner-only) the lock file and takes the exclusive
// lock, waiting as long as needed. A lock file that is a symbolic link is refused. Once the lock is held,
// temporary files the store's own atomic writes left behind in a crash are removed.
std::expected<CommitLock, ConfigStoreError> acquire_commit_lock(const std::filesystem::path& config_dir);

// Takes the shared lock (a lock file that is a symbolic link is refused). When a commit journal is present it
// releases, completes the commit under the exclusive lock and tries again (at most 4 attempts).
std::expected<ReadLock, ConfigStoreError> acquire_read_lock(const std::filesystem::path& config_dir);

// Owner-only mode of the lock file and the journal: no other local user may hold the commit lock.
inline constexpr unsigned kPrivateFileMode = 0600;

}  // namespace zx
