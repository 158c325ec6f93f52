#pragma once

// One line of the control channel: a JSON text ended by "\n", at most 1 MiB without the newline, UTF-8.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace zx {

inline constexpr std::size_t kIpcLineLimit = 1'048'576;

struct IpcLineError {
  enum class Kind { TooLarge, Io };
  Kind kind = Kind::Io;
  std::string text;  // description of an I/O failure; "request_too_large" for TooLarge
};

// Reads up to and including the first newline (bytes after it are dropped); the peer closing the
// connection also ends the line. Each receive waits at most until `deadline`. Bytes that are not UTF-8
// are an I/O failure.
std::expected<std::string, IpcLineError> read_ipc_line(int fd,
                                                       std::chrono::steady_clock::time_point deadline);

}  // namespace zx
