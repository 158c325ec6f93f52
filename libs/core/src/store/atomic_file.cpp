#include "store/atomic_file.hpp"

#include "util/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zx {
namespace {

int write_all(int fd, std::string_view bytes) {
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

bool has_parent(const std::filesystem::path& path) {
  return !path.parent_path().empty();
}

// Whether a file name can stand in a temporary name (the same check as the text readers make).
bool well_formed_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3f);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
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
  if (!well_formed_utf8(name)) name = "config";
  std::string id = new_uuid_v4();
  std::erase(id, '-');
  return name + ".tmp-" + id;
}

void sync_dir_best_effort(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return;
  (void)full_flush_fd(fd);
  ::close(fd);
}

std::expected<void, ConfigStoreError> write_file_atomic(const std::filesystem::path& path,
                                                        std::string_view bytes, bool private_file) {
  return write_file_atomic_with(path, bytes, private_file, {});
}

std::expected<void, ConfigStoreError> write_file_atomic_with(const std::filesystem::path& path,
                                                             std::string_view bytes, bool private_file,
                                                             const std::function<void()>& before_rename) {
  const std::filesystem::path parent = path.parent_path();
  if (has_parent(path)) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ConfigStoreError::from_errno(ec.value()));
  }
  const std::filesystem::path temp = parent / atomic_temp_name(path);

  const mode_t mode = private_file ? 0600 : 0666;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(ConfigStoreError::from_errno(errno));
  int err = 0;
  if (private_file && ::fchmod(fd, 0600) != 0) err = errno;
  if (err == 0) err = write_all(fd, bytes);
  if (err == 0) err = full_flush_fd(fd);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(ConfigStoreError::from_errno(err));
  }

  if (before_rename) before_rename();

  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(ConfigStoreError::from_errno(err));
  }
  if (has_parent(path)) sync_dir_best_effort(parent);
  return {};
}

std::expected<std::optional<std::string>, ConfigStoreError> read_file_if_exists(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(ConfigStoreError::from_errno(errno));
  }
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(ConfigStoreError::from_errno(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

}  // namespace zx
