/*
 * These tests run LineReader over a socket pair whose read side has a 20 ms receive timeout, so a
 * read with no line pending gives kTimeout and does not block. They cover partial lines surviving
 * a timeout, empty lines, end of stream, and the length bound.
 */
#include "mac_helper/line_reader.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/unique_fd.hpp"

namespace zx {
namespace {

using Status = LineReader::Status;

struct Pair {
  UniqueFd reader;
  UniqueFd writer;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    reader.reset(fds[0]);
    writer.reset(fds[1]);
    // 20 ms SO_RCVTIMEO on the reader's end: this is what turns a wait for more bytes into
    // kTimeout.
    timeval wait{0, 20'000};
    ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void send(const std::string& text) const {
    ASSERT_EQ(::write(writer.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

TEST(LineReader, SplitLinesSurviveTimeoutsAndSeveralLinesComeOneByOne) {
  Pair pair;
  LineReader reader(pair.reader.get());
  pair.send("{\"type\":\"pi");
  // The partial line stays buffered across the timeout and is joined with the rest from the next
  // send.
  EXPECT_EQ(reader.read_line().status, Status::kTimeout);
  pair.send("ng\"}\n\nsecond\n");
  auto first = reader.read_line();
  EXPECT_EQ(first.status, Status::kLine);
  EXPECT_EQ(first.line, "{\"type\":\"ping\"}");
  // The empty line between two line feeds comes back as an empty string, not a skipped line.
  EXPECT_EQ(reader.read_line().line, "");
  EXPECT_EQ(reader.read_line().line, "second");
  pair.writer.reset();
  EXPECT_EQ(reader.read_line().status, Status::kEnd);
}

TEST(LineReader, OverLongLinesAreRefusedWithOrWithoutTheirEnd) {
  {
    Pair pair;
    LineReader reader(pair.reader.get(), 16);
    // A bound of 16 accepts exactly 16 bytes before the line feed; 17 gives kTooLong.
    pair.send(std::string(16, 'a') + "\n" + std::string(17, 'b') + "\n");
    EXPECT_EQ(reader.read_line().line, std::string(16, 'a'));
    EXPECT_EQ(reader.read_line().status, Status::kTooLong);
  }
  {
    Pair pair;  // no line feed ever comes: refused once the bound is passed, not held for ever
    LineReader reader(pair.reader.get(), 16);
    pair.send(std::string(40, 'c'));
    // 40 bytes with no line feed pass the 16-byte bound, so kTooLong comes back without waiting
    // for a line end.
    EXPECT_EQ(reader.read_line().status, Status::kTooLong);
  }
}

}  // namespace
}  // namespace zx
