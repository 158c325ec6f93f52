#include "channel/control_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/errno_text.hpp"
#include "base/file_read.hpp"
#include "base/unique_fd.hpp"
#include "channel/channel_info.hpp"
#include "channel/channel_messages.hpp"
#include "channel/ipc_line.hpp"
#include "json/json_parse.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

// Connects to 127.0.0.1:port without blocking past `deadline` (a listener whose backlog is full would
// otherwise hold the connect for the kernel's own time-out of minutes). 0 on success, ETIMEDOUT when the
// deadline passed, else the errno of the failure. The socket is left non-blocking.
int connect_loopback(int fd, std::uint16_t port, std::chrono::steady_clock::time_point deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno == EISCONN) return 0;
  if (errno != EINPROGRESS && errno != EINTR && errno != EAGAIN) return errno;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) continue;
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
  }
}

// Sends all of `bytes` on a non-blocking socket before `deadline`; 0, ETIMEDOUT or the errno.
int send_all(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000))) < 0 && errno != EINTR)
      return errno;
  }
  return 0;
}

// A time-out says so in words; other failures give the system's description.
std::string describe_failure(int err) {
  return err == ETIMEDOUT ? std::string(channel_text::kDeadlineExceeded) : errno_text(err);
}

// A reply of nothing but white space (any Unicode white space, as everywhere else) is no reply.
bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

}  // namespace

std::expected<ControlReply, std::string> send_control_request(const std::filesystem::path& config_dir,
                                                              std::string_view command,
                                                              const nlohmann::json& payload,
                                                              std::chrono::milliseconds timeout) {
  // The file is small; never read a device, a FIFO or more than 64 KiB from it.
  auto file = read_regular_file(config_dir / channel_text::kChannelFileName, kChannelFileLimit);
  if (!file)
    return std::unexpected(with_prefix(channel_text::kReadChannelFileFailed, file.error().describe()));
  if (!*file) return ControlReply{};
  if (!is_valid_utf8(**file)) {
    return std::unexpected(with_prefix(channel_text::kReadChannelFileFailed, channel_text::kInvalidUtf8));
  }

  auto info = read_channel_info(**file);
  if (!info) return std::unexpected(with_prefix(channel_text::kParseChannelFileFailed, info.error()));

  // One deadline for connecting, sending and reading the reply.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(with_prefix(channel_text::kConnectFailed, errno_text(errno)));
  const int fd = socket.get();
  if (const int err = connect_loopback(fd, info->port, deadline); err != 0) {
    // A channel file left behind by a program that is gone.
    if (err == ENOENT || err == ECONNREFUSED || err == EADDRNOTAVAIL) return ControlReply{};
    return std::unexpected(with_prefix(channel_text::kConnectFailed, describe_failure(err)));
  }

  std::string request;
  try {
    request = write_cli_ipc_request(CliIpcRequest{info->token, std::string(command), payload});
  } catch (const std::exception& e) {
    return std::unexpected(with_prefix(channel_text::kSerializeRequestFailed, e.what()));
  }
  request += '\n';
  if (const int err = send_all(fd, request, deadline); err != 0) {
    return std::unexpected(with_prefix(channel_text::kSendRequestFailed, describe_failure(err)));
  }

  auto line = read_ipc_line(fd, deadline);
  if (!line) {
    if (line.error().kind == IpcLineError::Kind::TooLarge)
      return std::unexpected(std::string(channel_text::kReplyTooLarge));
    return std::unexpected(with_prefix(channel_text::kReadReplyFailed, line.error().text));
  }
  if (is_blank(*line)) return std::unexpected(std::string(channel_text::kClosedWithoutReply));
  auto reply = parse_cli_ipc_response_text(*line);
  if (!reply) return std::unexpected(with_prefix(channel_text::kUnparseableReply, reply.error()));
  strip_duplicate_marks(reply->payload);
  return ControlReply{std::move(*reply)};
}

}  // namespace zx
