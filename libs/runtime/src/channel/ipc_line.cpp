/*
 * Reads one newline-terminated line from a socket, bounded by a deadline and a 1 MiB cap, and then
 * checks that the line is UTF-8. Each pass re-checks the deadline, polls for input for at most the
 * time left, and receives up to 4 KiB with MSG_DONTWAIT. Failures come back as IpcLineError:
 * Kind::TooLarge for an over-long line, and Kind::Io for time-outs, socket errors and bad UTF-8.
 */
#include "channel/ipc_line.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/errno_text.hpp"
#include "channel/channel_messages.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

IpcLineError io_error(int err) {
  return {IpcLineError::Kind::Io, errno_text(err)};
}

}  // namespace

std::expected<std::string, IpcLineError> read_ipc_line(int fd,
                                                       std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  std::string line;
  line.reserve(512);
  char chunk[4096];
  while (true) {
    // Wait with poll against the deadline, so blocking and non-blocking sockets behave alike and a
    // time-out is reported as one.
    const auto remaining = duration_cast<milliseconds>(deadline - steady_clock::now());
    // The deadline is checked at the top of every pass, so interrupted or empty polls (the ready
    // <= 0 case) retry without running past it.
    if (remaining.count() <= 0) {
      return std::unexpected(
          IpcLineError{IpcLineError::Kind::Io, std::string(channel_text::kDeadlineExceeded)});
    }
    pollfd entry{fd, POLLIN, 0};
    // Each wait is capped at 60,000 ms so the cast to int stays in range; with 90 s left, for
    // example, the loop polls for 60 s and then for the remaining 30 s.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(remaining.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return std::unexpected(io_error(errno));
    if (ready <= 0) continue;
    // At most one byte beyond the limit is requested. The size checks below keep line.size() at or
    // under kIpcLineLimit, so want is never 0; with 1,048,000 bytes held, want is min(4096, 577) =
    // 577.
    const std::size_t want = std::min<std::size_t>(sizeof chunk, kIpcLineLimit + 1 - line.size());
    // MSG_DONTWAIT keeps a readiness report with no data behind it from blocking past the
    // deadline.
    const ssize_t got = recv(fd, chunk, want, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::unexpected(io_error(errno));
    }
    // If the peer closes the connection, the line ends without a newline and may be empty; the
    // control client treats a blank line as a closed connection.
    if (got == 0) break;
    const std::string_view bytes(chunk, static_cast<std::size_t>(got));
    const std::size_t newline = bytes.find('\n');
    if (newline != std::string_view::npos) {
      // The offset of the newline equals the number of bytes before it, so 1,048,570 bytes held
      // plus a newline at offset 6 still fits exactly.
      if (line.size() + newline > kIpcLineLimit) {  // the newline is not counted
        return std::unexpected(
            IpcLineError{IpcLineError::Kind::TooLarge, std::string(channel_text::kRequestTooLarge)});
      }
      // The kept line includes the newline, and any bytes after it in the same chunk are
      // discarded.
      line.append(bytes.substr(0, newline + 1));
      break;
    }
    if (line.size() + bytes.size() > kIpcLineLimit) {
      return std::unexpected(
          IpcLineError{IpcLineError::Kind::TooLarge, std::string(channel_text::kRequestTooLarge)});
    }
    line.append(bytes);
  }
  // UTF-8 is checked only once the whole line is in, so a multi-byte character split across two
  // receives is still accepted.
  if (!is_valid_utf8(line)) {
    return std::unexpected(IpcLineError{IpcLineError::Kind::Io, std::string(channel_text::kInvalidUtf8)});
  }
  return line;
}

}  // namespace zx
