/*
 * Tests read_ipc_line over a local socket pair. A line ends at its first newline, which stays in
 * the result, or at end of stream. kIpcLineLimit content bytes are accepted with or without a
 * newline, while one more byte is TooLarge. Invalid UTF-8, a deadline already passed and a peer
 * that goes quiet are all Io failures. Most cases go through read_from, which feeds the bytes from
 * a second thread and hands back whatever the reader returned.
 */
#include "channel/ipc_line.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zx {
namespace {

using namespace std::chrono_literals;

// Writes `bytes` into one end of a socket pair from a helper thread (large inputs exceed the socket
// buffer), optionally closing it afterwards, and reads a line from the other end.
std::expected<std::string, IpcLineError> read_from(const std::string& bytes, bool close_after = true,
                                                   std::chrono::milliseconds wait = 5000ms) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread writer([&] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Half-closing only the write side is what lets the reader see end of stream; with close_after
    // false the writer's end stays open and the read can only finish by newline, limit or time.
    if (close_after) shutdown(fds[1], SHUT_WR);
  });
  auto line = read_ipc_line(fds[0], std::chrono::steady_clock::now() + wait);
  // Shutting down the read end before join makes a send that is still blocked fail, for example
  // after the reader stopped early on TooLarge; MSG_NOSIGNAL keeps that failure from raising
  // SIGPIPE, so join cannot hang.
  shutdown(fds[0], SHUT_RDWR);
  writer.join();
  close(fds[0]);
  close(fds[1]);
  return line;
}

TEST(IpcLine, EndsAtTheFirstNewlineAndDropsTheRest) {
  auto line = read_from("{\"ok\":true}\n{\"second\":1}\n");
  ASSERT_TRUE(line.has_value());
  // The returned line keeps its newline, and the second message after it is not part of the
  // result.
  EXPECT_EQ(*line, "{\"ok\":true}\n");
}

TEST(IpcLine, EndOfStreamEndsTheLine) {
  EXPECT_EQ(read_from("{\"ok\":true}").value(), "{\"ok\":true}");
  EXPECT_EQ(read_from("").value(), "");
}

TEST(IpcLine, OneMebibyteWithoutTheNewlineIsTheLimit) {
  // The limit counts content bytes: exactly kIpcLineLimit bytes pass whether or not a newline
  // follows, so the terminated form comes back one byte longer.
  std::string exact(kIpcLineLimit, 'a');
  auto unterminated_exact = read_from(exact);
  ASSERT_TRUE(unterminated_exact.has_value());
  EXPECT_EQ(unterminated_exact->size(), kIpcLineLimit);
  exact += '\n';
  auto line = read_from(exact);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), kIpcLineLimit + 1);

  // One byte over the limit is TooLarge whether or not a newline follows.
  std::string over(kIpcLineLimit + 1, 'a');
  auto unterminated = read_from(over);
  ASSERT_FALSE(unterminated.has_value());
  EXPECT_EQ(unterminated.error().kind, IpcLineError::Kind::TooLarge);
  over += '\n';
  auto too_long = read_from(over);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind, IpcLineError::Kind::TooLarge);
}

TEST(IpcLine, BytesThatAreNotUtf8AreAnIoFailure) {
  auto line = read_from("{\"ok\":\"\xff\"}\n");
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().kind, IpcLineError::Kind::Io);
  EXPECT_EQ(line.error().text, "stream did not contain valid UTF-8");
}

TEST(IpcLine, APassedDeadlineIsAnIoFailure) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A deadline already in the past fails with its own message even though the peer is open and
  // simply has not sent anything.
  auto line = read_ipc_line(fds[0], std::chrono::steady_clock::now() - 1ms);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().text, "IPC deadline exceeded");
  close(fds[0]);
  close(fds[1]);
}

TEST(IpcLine, ASilentPeerRunsIntoTheReceiveTimeout) {
  // The writer leaves its end open after a partial line, so nothing but the 50 ms wait can end
  // this read.
  auto line = read_from("{\"partial\"", /*close_after=*/false, 50ms);
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().kind, IpcLineError::Kind::Io);
}

}  // namespace
}  // namespace zx
