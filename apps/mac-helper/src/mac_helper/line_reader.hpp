#pragma once

// Reads lines from a descriptor through an 8 KiB buffer. A line is kept up to `max_line` bytes; a longer
// one is an error, so neither a client nor the collector can make the daemon hold unbounded memory. Bytes
// of an incomplete line survive a receive time-out and are completed by later reads. A call reads at most
// once: when that read leaves the line incomplete it answers kTimeout, so the caller's own clock runs
// however the bytes arrive.

#include <cstddef>
#include <string>

namespace zx {

inline constexpr std::size_t kMaxHelperLine = 64 * 1024;

class LineReader {
 public:
  // kTimeout: no complete line yet (the read timed out, or its bytes did not end the line).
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
