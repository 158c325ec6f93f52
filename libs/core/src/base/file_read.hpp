#pragma once

// Reading files that come from outside the program (configuration, channel files): never more than a
// limit, never a device, FIFO or socket, never blocking on one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zx {

// Why a read gave no bytes.
struct FileReadError {
  enum class Kind {
    System,      // open, fstat or read failed with `err`
    NotRegular,  // a device, FIFO or socket, or a symbolic link where links are not followed
    TooLarge,    // more bytes than the limit
  };
  Kind kind = Kind::System;
  int err = 0;

  // errno_text(err), "not a regular file" or "file too large".
  std::string describe() const;
  bool operator==(const FileReadError&) const = default;
};

// The whole of a regular file of at most `limit` bytes; std::nullopt when there is no file.
// The file is opened once (O_NONBLOCK | O_CLOEXEC) and the open descriptor is checked, so a path swapped
// for a FIFO between a check and the read cannot block; at most limit + 1 bytes are ever read. A folder
// gives the system's EISDIR. Without `follow_links` a symbolic link is refused (O_NOFOLLOW).
std::expected<std::optional<std::string>, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                           std::size_t limit,
                                                                           bool follow_links = true);

// The end of a regular file of any size: its last `max_bytes` bytes (all of it when shorter) and its size.
struct FileTail {
  std::string bytes;
  std::uint64_t size = 0;  // the file's size when it was opened
  bool operator==(const FileTail&) const = default;
};

// Opened and checked like read_regular_file, then read from size - max_bytes after one seek, so a huge or
// sparse file costs no more than `max_bytes`; std::nullopt when there is no file. A file that shrinks
// meanwhile gives what is left, one that grows is read up to its size at opening.
std::expected<std::optional<FileTail>, FileReadError> read_regular_file_tail(
    const std::filesystem::path& path, std::size_t max_bytes, bool follow_links = true);

// SHA-256 (hex) of a regular file of any size, hashed while it streams in bounded pieces; std::nullopt
// when there is no file.
std::expected<std::optional<std::string>, FileReadError> regular_file_sha256_hex(
    const std::filesystem::path& path);

// Whether anything (a link counts by its target) exists at `path`.
bool path_exists(const std::filesystem::path& path);

}  // namespace zx
