/*
 * Reads outside files through one descriptor that is opened without blocking and checked as a
 * regular file before any byte is read. open_regular does this opening and checking for the
 * whole-file reader, the tail reader and the hasher, and read_some retries reads interrupted by
 * signals. Each reader then loops over bounded chunks and maps every failure to a FileReadError.
 */
#include "base/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/errno_text.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"

namespace zx {
namespace {

// Chunk size for the streaming loops; each call keeps one buffer of this size on the stack.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Opens without blocking on a FIFO and checks the descriptor itself is a regular file. An absent file
// gives an invalid descriptor and no error.
std::expected<UniqueFd, FileReadError> open_regular(const std::filesystem::path& path, struct stat& st,
                                                    bool follow_links) {
  // O_NONBLOCK keeps open from waiting for a FIFO writer; O_NOFOLLOW makes a final symbolic link
  // fail with ELOOP when links are not followed.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A missing file is not an error: the invalid descriptor tells callers to return std::nullopt.
    if (errno == ENOENT) return UniqueFd();
    if (errno == ELOOP && !follow_links)
      return std::unexpected(FileReadError{FileReadError::Kind::NotRegular, 0});
    return std::unexpected(FileReadError{FileReadError::Kind::System, errno});
  }
  // Owned from here, so every early return below closes the descriptor.
  UniqueFd owned(fd);
  if (::fstat(fd, &st) != 0) return std::unexpected(FileReadError{FileReadError::Kind::System, errno});
  // A folder becomes System with EISDIR; every other non-regular kind becomes NotRegular.
  if (S_ISDIR(st.st_mode)) return std::unexpected(FileReadError{FileReadError::Kind::System, EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileReadError{FileReadError::Kind::NotRegular, 0});
  return owned;
}

// Reads up to `want` bytes into `buffer`; 0 at the end of the file, -errno on failure.
ssize_t read_some(int fd, char* buffer, std::size_t want) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, want);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

}  // namespace

std::string FileReadError::describe() const {
  switch (kind) {
    case Kind::System:
      return errno_text(err);
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return "file too large";
  }
  // Reached only for a value outside the enumeration.
  return errno_text(err);
}

std::expected<std::optional<std::string>, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                           std::size_t limit,
                                                                           bool follow_links) {
  struct stat st {};
  auto fd = open_regular(path, st, follow_links);
  if (!fd) return std::unexpected(fd.error());
  if (!fd->valid()) return std::optional<std::string>{};
  // Rejects at once when the size at opening already exceeds the limit, before anything is
  // allocated or read.
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
  }
  std::string out;
  // The size may change while reading; the limit + 1 bound holds whatever it becomes.
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, kChunkBytes> buffer;
  for (;;) {
    // Reads at most one byte past the limit: with limit 10 and 10 bytes already read, room is 1,
    // so a file that grew shows 11 bytes and fails as TooLarge.
    const std::size_t room = limit + 1 - out.size();
    const ssize_t n = read_some(fd->get(), buffer.data(), std::min(room, buffer.size()));
    if (n < 0) return std::unexpected(FileReadError{FileReadError::Kind::System, static_cast<int>(-n)});
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
    if (out.size() > limit) return std::unexpected(FileReadError{FileReadError::Kind::TooLarge, 0});
  }
  return std::optional<std::string>(std::move(out));
}

std::expected<std::optional<FileTail>, FileReadError> read_regular_file_tail(
    const std::filesystem::path& path, std::size_t max_bytes, bool follow_links) {
  struct stat st {};
  auto fd = open_regular(path, st, follow_links);
  if (!fd) return std::unexpected(fd.error());
  if (!fd->valid()) return std::optional<FileTail>{};
  FileTail tail;
  // A negative st_size is taken as 0.
  tail.size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  const std::uint64_t want = std::min<std::uint64_t>(tail.size, max_bytes);
  if (want == 0) return std::optional<FileTail>(std::move(tail));
  // One seek to size - want: a size of 1000 with max_bytes 100 starts reading at offset 900.
  if (::lseek(fd->get(), static_cast<off_t>(tail.size - want), SEEK_SET) < 0)
    return std::unexpected(FileReadError{FileReadError::Kind::System, errno});
  tail.bytes.resize(static_cast<std::size_t>(want));
  std::size_t done = 0;
  while (done < tail.bytes.size()) {
    const ssize_t n = read_some(fd->get(), tail.bytes.data() + done, tail.bytes.size() - done);
    if (n < 0) return std::unexpected(FileReadError{FileReadError::Kind::System, static_cast<int>(-n)});
    // A file that shrank since opening ends early; the resize below keeps only the bytes actually
    // read.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  tail.bytes.resize(done);
  return std::optional<FileTail>(std::move(tail));
}

// Always follows links; the whole file streams through the hasher chunk by chunk, so memory stays
// bounded whatever its size.
std::expected<std::optional<std::string>, FileReadError> regular_file_sha256_hex(
    const std::filesystem::path& path) {
  struct stat st {};
  auto fd = open_regular(path, st, true);
  if (!fd) return std::unexpected(fd.error());
  if (!fd->valid()) return std::optional<std::string>{};
  Sha256 hash;
  std::array<char, kChunkBytes> buffer;
  for (;;) {
    const ssize_t n = read_some(fd->get(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(FileReadError{FileReadError::Kind::System, static_cast<int>(-n)});
    if (n == 0) break;
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return std::optional<std::string>(hash.finish_hex());
}

// stat follows links, so a dangling link counts as absent.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zx
