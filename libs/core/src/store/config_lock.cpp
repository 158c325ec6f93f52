#include "store/config_lock.hpp"

#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/store_messages.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zx {
namespace {

constexpr int kReadLockAttempts = 4;

bool journal_present(const std::filesystem::path& config_dir) {
  struct stat st {};
  return ::stat((config_dir / kCommitJournalFile).c_str(), &st) == 0;
}

}  // namespace

std::expected<bool, ConfigStoreError> flock_fd(int fd, FlockMode mode, bool blocking) {
  int op = mode == FlockMode::Exclusive ? LOCK_EX : LOCK_SH;
  if (!blocking) op |= LOCK_NB;
  for (;;) {
    if (::flock(fd, op) == 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    if (!blocking && err == EWOULDBLOCK) return false;
    return std::unexpected(ConfigStoreError::from_errno(err));
  }
}

std::expected<CommitLock, ConfigStoreError> acquire_commit_lock(const std::filesystem::path& config_dir) {
  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return std::unexpected(ConfigStoreError::from_errno(ec.value()));

  const std::filesystem::path lock_path = config_dir / kCommitLockFile;
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode));
  if (!fd.valid()) return std::unexpected(ConfigStoreError::from_errno(errno, store_msg::kLockOpenFailed));
  auto locked = flock_fd(fd.get(), FlockMode::Exclusive);
  if (!locked)
    return std::unexpected(ConfigStoreError::io(std::string(store_msg::kLockFailed) + locked.error().text));
  return CommitLock(std::move(fd));
}

std::expected<ReadLock, ConfigStoreError> acquire_read_lock(const std::filesystem::path& config_dir) {
  const std::filesystem::path lock_path = config_dir / kCommitLockFile;
  for (int attempt = 0; attempt < kReadLockAttempts; ++attempt) {
    UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
    int err = fd.valid() ? 0 : errno;
    if (err == ENOENT) {
      fd = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode));
      err = fd.valid() ? 0 : errno;
    }
    if (err != 0 && !is_permission_error(err)) {
      return std::unexpected(ConfigStoreError::from_errno(err, store_msg::kLockOpenFailed));
    }
    if (fd.valid()) {
      auto locked = flock_fd(fd.get(), FlockMode::Shared);
      if (!locked) {
        return std::unexpected(
            ConfigStoreError::io(std::string(store_msg::kReadLockFailed) + locked.error().text));
      }
    }
    if (!journal_present(config_dir)) return ReadLock(std::move(fd));

    // An unfinished two-file commit: never upgrade in place, release first, then complete it as a writer.
    fd.reset();
    auto commit = acquire_commit_lock(config_dir);
    if (!commit) return std::unexpected(commit.error());
    auto replayed = replay_commit_journal(config_dir);
    commit->release();
    if (!replayed) return std::unexpected(replayed.error());
  }
  return std::unexpected(ConfigStoreError::io(store_msg::kJournalKeepsReturning));
}

}  // namespace zx
