#include "mac_helper/line_reader.hpp"

#include <unistd.h>

#include <cerrno>

namespace zx {

LineReader::Result LineReader::read_line() {
  char buffer[8192];
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      if (end > max_line_) return {Status::kTooLong, {}};
      Result result{Status::kLine, pending_.substr(0, end)};
      pending_.erase(0, end + 1);
      return result;
    }
    if (pending_.size() > max_line_) return {Status::kTooLong, {}};
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return {Status::kEnd, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return {Status::kTimeout, {}};
    return {Status::kError, {}};
  }
}

}  // namespace zx
