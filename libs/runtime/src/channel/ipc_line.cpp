#include "channel/ipc_line.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "channel/channel_messages.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

IpcLineError io_error(int err) {
  return {IpcLineError::Kind::Io,
          std::system_category().message(err) + " (os error " + std::to_string(err) + ")"};
}

}  // namespace

std::expected<std::string, IpcLineError> read_ipc_line(int fd,
                                                       std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  std::string line;
  line.reserve(512);
  char chunk[4096];
  while (true) {
    const auto remaining = duration_cast<microseconds>(deadline - steady_clock::now());
    if (remaining.count() <= 0) {
      return std::unexpected(
          IpcLineError{IpcLineError::Kind::Io, std::string(channel_text::kDeadlineExceeded)});
    }
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(remaining.count() / 1'000'000);
    timeout.tv_usec = static_cast<suseconds_t>(std::max<long long>(remaining.count() % 1'000'000, 0));
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
      return std::unexpected(io_error(errno));
    }
    const std::size_t want = std::min<std::size_t>(sizeof chunk, kIpcLineLimit + 1 - line.size());
    const ssize_t got = recv(fd, chunk, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (got == 0) break;
    const std::string_view bytes(chunk, static_cast<std::size_t>(got));
    const std::size_t newline = bytes.find('\n');
    if (newline != std::string_view::npos) {
      if (line.size() + newline > kIpcLineLimit) {  // the newline is not counted
        return std::unexpected(
            IpcLineError{IpcLineError::Kind::TooLarge, std::string(channel_text::kRequestTooLarge)});
      }
      line.append(bytes.substr(0, newline + 1));
      break;
    }
    if (line.size() + bytes.size() > kIpcLineLimit) {
      return std::unexpected(
          IpcLineError{IpcLineError::Kind::TooLarge, std::string(channel_text::kRequestTooLarge)});
    }
    line.append(bytes);
  }
  if (!is_valid_utf8(line)) {
    return std::unexpected(IpcLineError{IpcLineError::Kind::Io, std::string(channel_text::kInvalidUtf8)});
  }
  return line;
}

}  // namespace zx
