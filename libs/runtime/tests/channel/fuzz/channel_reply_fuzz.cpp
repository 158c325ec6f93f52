// Outside input of the control channel's client: the channel file and the reply line of whatever
// listens on its port. The first byte picks which one the rest of the input is.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/channel_info.hpp"
#include "channel/cli_ipc.hpp"
#include "channel/ipc_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    (void)zx::read_channel_info(text);
    return 0;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // Only what fits in the socket buffer is written, so the write never blocks.
  const std::string_view reply = text.substr(0, 60000);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const ssize_t n = send(fds[1], reply.data() + sent, reply.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  auto line = zx::read_ipc_line(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(5));
  close(fds[0]);
  if (line) (void)zx::parse_cli_ipc_response_text(*line);
  return 0;
}
