#include "mac_helper/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace zx {

LineReader::Result LineReader::read_line() {
  char buffer[8192];
  bool read_once = false;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      if (end > max_line_) return {Status::kTooLong, {}};
      Result result{Status::kLine, pending_.substr(0, end)};
      pending_.erase(0, end + 1);
      return result;
    }
    if (pending_.size() > max_line_) return {Status::kTooLong, {}};
    // One read per call: a peer that trickles bytes without a line feed must not keep the caller from
    // its own checks (time limits, a finished collector).
    if (read_once) return {Status::kTimeout, {}};
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      read_once = true;
      continue;
    }
    if (n == 0) return {Status::kEnd, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return {Status::kTimeout, {}};
    return {Status::kError, {}};
  }
}

}  // namespace zx
