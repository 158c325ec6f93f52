#include "store/config_lock.hpp"

#include "base/file_read.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/store_messages.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace zx {
namespace {

constexpr int kReadLockAttempts = 4;

// The files written only under the commit lock; their temporary files are "<name>.tmp-<32 hex digits>".
constexpr const char* kCommitWrittenFiles[] = {kRemotesFile, kChatFocusFile, kRemotesPendingFile,
                                               kChatFocusPendingFile, kCommitJournalFile};

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "<file>.tmp-<32 hex digits>": the temporary file of an atomic write of `file`.
bool is_temp_name_of(std::string_view name, std::string_view file) {
  if (!name.starts_with(file)) return false;
  std::string_view rest = name.substr(file.size());
  if (!rest.starts_with(kTempInfix)) return false;
  rest.remove_prefix(kTempInfix.size());
  return rest.size() == 32 && std::all_of(rest.begin(), rest.end(), is_lower_hex);
}

bool is_store_temp_name(std::string_view name) {
  return std::any_of(std::begin(kCommitWrittenFiles), std::end(kCommitWrittenFiles),
                     [&](std::string_view file) { return is_temp_name_of(name, file); });
}

// Removes the regular files of `folder` whose names `matches`; links and anything else stay.
template <class Matches>
void remove_temp_files_in(const std::filesystem::path& folder, const Matches& matches) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (!matches(it->path().filename().string())) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    ::unlink(it->path().c_str());
  }
}

// A crash in the middle of an atomic write leaves its temporary file (up to the library's size). With the
// commit lock held no other store write is under way, so every such file of ours is a leftover; other
// programs' files and anything that is not a regular file are left alone. A configuration file linked
// into another folder (dotfiles, a synced folder) is written beside what the link names, so its
// leftovers are looked for there too, under that file's own name. Failures are ignored.
void remove_leftover_temp_files(const std::filesystem::path& config_dir) {
  remove_temp_files_in(config_dir, is_store_temp_name);
  for (const char* file : {kRemotesFile, kChatFocusFile}) {
    const std::filesystem::path path = config_dir / file;
    auto target = resolve_write_target(path);
    if (!target || *target == path) continue;
    const std::string name = target->filename().string();
    if (name.empty() || !is_valid_utf8(name)) continue;  // such names' temporary files say only "config"
    remove_temp_files_in(target->parent_path(),
                         [&](std::string_view entry) { return is_temp_name_of(entry, name); });
  }
}

bool journal_present(const std::filesystem::path& config_dir) {
  return path_exists(config_dir / kCommitJournalFile);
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
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode));
  if (!fd.valid()) return std::unexpected(ConfigStoreError::from_errno(errno, store_msg::kLockOpenFailed));
  auto locked = flock_fd(fd.get(), FlockMode::Exclusive);
  if (!locked)
    return std::unexpected(ConfigStoreError::io(std::string(store_msg::kLockFailed) + locked.error().text));
  remove_leftover_temp_files(config_dir);
  return CommitLock(std::move(fd));
}

std::expected<ReadLock, ConfigStoreError> acquire_read_lock(const std::filesystem::path& config_dir) {
  const std::filesystem::path lock_path = config_dir / kCommitLockFile;
  for (int attempt = 0; attempt < kReadLockAttempts; ++attempt) {
    UniqueFd fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    int err = fd.valid() ? 0 : errno;
    if (err == ENOENT) {
      fd = UniqueFd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode));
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
