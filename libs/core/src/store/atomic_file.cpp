#include "store/atomic_file.hpp"

#include "base/file_read.hpp"
#include "base/unique_fd.hpp"
#include "store/revision.hpp"
#include "store/store_messages.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>

namespace zx {

int write_whole(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

namespace {

// Past this many links in a row the chain is taken for a loop, as the system itself does (Linux stops at
// 40, macOS at 32).
constexpr int kMaxLinkHops = 40;

bool has_parent(const std::filesystem::path& path) {
  return !path.parent_path().empty();
}

std::atomic<ReplaceSeam> g_replace_seam{nullptr};

// What identifies one version of a file without reading it: which file the name stands for, and when and
// how it last changed. None when there is no file.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

std::optional<FileVersion> file_version(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool same_version(const std::optional<FileVersion>& a, const std::optional<FileVersion>& b) {
  if (!a || !b) return !a && !b;
  return a->device == b->device && a->inode == b->inode && a->size == b->size &&
         a->modified.tv_sec == b->modified.tv_sec && a->modified.tv_nsec == b->modified.tv_nsec &&
         a->changed.tv_sec == b->changed.tv_sec && a->changed.tv_nsec == b->changed.tv_nsec;
}

// Whether the file about to be replaced is still the revision its writer started from. Hashing a large
// file takes a while, and an editor that saves meanwhile (by renaming its own file over it, or by writing
// it in place) is not seen by the hash: the file must also be the same version after the hash as before.
std::expected<void, ConfigStoreError> still_replaces(const std::filesystem::path& target,
                                                     const AtomicWriteOptions& options) {
  if (!options.replaces_revision) return {};
  if (const ReplaceSeam seam = g_replace_seam.load(std::memory_order_acquire)) seam(target);
  const auto conflict = [&] { return std::unexpected(ConfigStoreError::conflict(options.conflict_text)); };
  const std::optional<FileVersion> before = file_version(target);
  auto current = file_revision(target);
  if (!current) return std::unexpected(current.error());
  if (*current != *options.replaces_revision) return conflict();
  if (!same_version(before, file_version(target))) return conflict();
  return {};
}

// The permission bits of the regular file the write replaces, so that a file the user made read-only or
// shared with a group stays so; none for a new file (or anything but a regular file).
std::optional<mode_t> replaced_file_mode(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 0777;
}

}  // namespace

int full_flush_fd(int fd) {
  for (;;) {
#ifdef F_FULLFSYNC
    const int rc = ::fcntl(fd, F_FULLFSYNC);
#else
    const int rc = ::fsync(fd);
#endif
    if (rc == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

std::string atomic_temp_name(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (!is_valid_utf8(name)) name = "config";
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return name + std::string(kTempInfix) + id;
}

void set_replace_seam(ReplaceSeam seam) {
  g_replace_seam.store(seam, std::memory_order_release);
}

void sync_dir_best_effort(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  (void)full_flush_fd(fd);
  ::close(fd);
}

std::expected<std::filesystem::path, ConfigStoreError> resolve_write_target(
    const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // Nothing there yet: the path itself, or the target of a dangling link, is what gets written.
      if (errno == ENOENT) return current;
      return std::unexpected(ConfigStoreError::from_errno(errno));
    }
    if (!S_ISLNK(info.st_mode)) return current;
    if (hops == kMaxLinkHops) return std::unexpected(ConfigStoreError::from_errno(ELOOP));
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(current, ec);
    if (ec) return std::unexpected(ConfigStoreError::from_errno(ec.value()));
    // Not normalised: "dir/../x" must go through the real "dir", as the system resolves the link.
    current = next.is_absolute() ? std::move(next) : current.parent_path() / next;
  }
}

std::optional<mode_t> regular_file_mode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 0777;
}

bool is_owner_only_file(const std::filesystem::path& path) {
  const std::optional<mode_t> mode = regular_file_mode(path);
  return mode && (*mode & 077) == 0;
}

std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, bool private_file) {
  AtomicWriteOptions options;
  options.private_file = private_file;
  return write_file_atomic(path, bytes, options);
}

std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes,
                                                        const AtomicWriteOptions& options) {
  if (has_parent(path)) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ConfigStoreError::from_errno(ec.value()));
  }
  std::filesystem::path target = path;
  if (options.links == LinkHandling::WriteThrough) {
    auto resolved = resolve_write_target(path);
    if (!resolved) return std::unexpected(resolved.error());
    target = std::move(*resolved);
  }
  // The rename must stay within one folder: the temporary file sits beside the file it replaces.
  const std::filesystem::path parent = target.parent_path();
  const std::filesystem::path temp = parent / atomic_temp_name(target);

  // A private file is owner-only whatever it replaces; otherwise the given bits, or the replaced file's,
  // and a new file gets 0666 as reduced by the creation mask.
  const std::optional<mode_t> keep = options.private_file ? std::optional<mode_t>(0600)
                                     : options.mode       ? options.mode
                                                          : replaced_file_mode(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep.value_or(0666));
  if (fd < 0) return std::unexpected(ConfigStoreError::from_errno(errno));
  int err = 0;
  if (keep && ::fchmod(fd, *keep) != 0) err = errno;
  if (err == 0) err = write_whole(fd, bytes);
  if (err == 0) err = full_flush_fd(fd);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(ConfigStoreError::from_errno(err));
  }

  if (options.before_rename) options.before_rename();
  if (auto unchanged = still_replaces(target, options); !unchanged) {
    ::unlink(temp.c_str());
    return std::unexpected(unchanged.error());
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(ConfigStoreError::from_errno(err));
  }
  if (has_parent(target)) sync_dir_best_effort(parent);
  return {};
}

std::error_code write_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd.valid()) return {errno, std::generic_category()};
  // The creation mask may have taken bits away; the copy has exactly those of the file it copies.
  int err = ::fchmod(fd.get(), mode) != 0 ? errno : 0;
  if (err == 0) err = write_whole(fd.get(), bytes);
  if (::close(fd.release()) != 0 && err == 0) err = errno;
  if (err == 0) return {};
  ::unlink(target.c_str());  // a partial copy is no copy
  return {err, std::generic_category()};
}

std::expected<std::optional<std::string>, ConfigStoreError> read_file_if_exists(
    const std::filesystem::path& path, std::size_t limit, bool follow_links) {
  auto content = read_regular_file(path, limit, follow_links);
  if (content) return std::move(*content);
  return std::unexpected(config_read_error(content.error()));
}

ConfigStoreError config_read_error(const FileReadError& error) {
  switch (error.kind) {
    case FileReadError::Kind::System:
      return ConfigStoreError::from_errno(error.err);
    case FileReadError::Kind::TooLarge:
      return ConfigStoreError::message(store_msg::kConfigFileTooLarge);
    case FileReadError::Kind::NotRegular:
      return ConfigStoreError::io(error.describe());
  }
  return ConfigStoreError::io(error.describe());
}

}  // namespace zx
