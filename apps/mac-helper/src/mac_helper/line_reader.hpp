#pragma once

// Reads lines from a descriptor through an 8 KiB buffer. A line is kept up to `max_line` bytes; a longer
// one is an error, so neither a client nor the collector can make the daemon hold unbounded memory. Bytes
// of an incomplete line survive a receive time-out and are completed by the next read.

#include <cstddef>
#include <string>

namespace zx {

inline constexpr std::size_t kMaxHelperLine = 64 * 1024;

class LineReader {
 public:
  enum class Status { kLine, kTimeout, kEnd, kError, kTooLong };
  struct Result {
    Status status;
    std::string line;  // with kLine: the line without its line feed
  };

  explicit LineReader(int fd, std::size_t max_line = kMaxHelperLine) : fd_(fd), max_line_(max_line) {}

  Result read_line();

 private:
  int fd_;
  std::size_t max_line_;
  std::string pending_;
};

}  // namespace zx
