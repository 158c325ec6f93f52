#include "channel/control_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "channel/channel_info.hpp"
#include "channel/channel_messages.hpp"
#include "channel/ipc_line.hpp"
#include "json/json_parse.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

std::string describe_errno(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

class SocketFd {
 public:
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole channel file, or the errno of the failure; bytes that are not UTF-8 are a read failure.
struct FileRead {
  std::string text;
  int err = 0;
  bool invalid_utf8 = false;
};

FileRead read_channel_file(const std::filesystem::path& path) {
  FileRead result;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.err = errno;
    return result;
  }
  SocketFd guard(fd);
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.err = errno;
      return result;
    }
    if (got == 0) break;
    result.text.append(buffer, static_cast<std::size_t>(got));
  }
  result.invalid_utf8 = !is_valid_utf8(result.text);
  return result;
}

// Connects to 127.0.0.1:port; 0 on success, else the errno of the failure.
int connect_loopback(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno == EISCONN) return 0;
  if (errno != EINTR) return errno;
  // An interrupted connect goes on in the background: wait for it to finish and take its outcome.
  while (true) {
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
    return err;
  }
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
  const FileRead file = read_channel_file(config_dir / channel_text::kChannelFileName);
  if (file.err == ENOENT) return ControlReply{};
  if (file.err != 0)
    return std::unexpected(with_prefix(channel_text::kReadChannelFileFailed, describe_errno(file.err)));
  if (file.invalid_utf8) {
    return std::unexpected(with_prefix(channel_text::kReadChannelFileFailed, channel_text::kInvalidUtf8));
  }

  auto info = read_channel_info(file.text);
  if (!info) return std::unexpected(with_prefix(channel_text::kParseChannelFileFailed, info.error()));

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(with_prefix(channel_text::kConnectFailed, describe_errno(errno)));
  SocketFd socket(fd);
  if (const int err = connect_loopback(fd, info->port); err != 0) {
    // A channel file left behind by a program that is gone.
    if (err == ENOENT || err == ECONNREFUSED || err == EADDRNOTAVAIL) return ControlReply{};
    return std::unexpected(with_prefix(channel_text::kConnectFailed, describe_errno(err)));
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto timeout_us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  timeval send_timeout{};
  send_timeout.tv_sec = static_cast<time_t>(timeout_us / 1'000'000);
  send_timeout.tv_usec = static_cast<suseconds_t>(timeout_us % 1'000'000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) != 0) {
    return std::unexpected(with_prefix(channel_text::kSetTimeoutFailed, describe_errno(errno)));
  }

  std::string request;
  try {
    request = write_cli_ipc_request(CliIpcRequest{info->token, std::string(command), payload});
  } catch (const std::exception& e) {
    return std::unexpected(with_prefix(channel_text::kSerializeRequestFailed, e.what()));
  }
  request += '\n';
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(with_prefix(channel_text::kSendRequestFailed, describe_errno(errno)));
    }
    sent += static_cast<std::size_t>(n);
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
