/*
 * Unit tests for the core base helpers: the early-return macros over std::expected, the owning
 * file descriptor, the fake clock and the thread-safe channel. The three small functions feed the
 * try macros, and add_digits stops at its first failing parse, so only that error surfaces. The
 * channel tests run a second thread as producer, consumer or closer. Short sleeps order that
 * thread against the main thread's blocking calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/channel.hpp"
#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using zx::testing::IsErr;
using zx::testing::IsOkAnd;

std::expected<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return std::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

std::expected<int, std::string> add_digits(char a, char b) {
  // If the first character fails, the macro returns its error and the second parse never runs. For
  // 'x' and 'y' the result carries only the message for 'x'.
  ZX_ASSIGN_OR_RETURN(int x, parse_digit(a));
  ZX_ASSIGN_OR_RETURN(int y, parse_digit(b));
  return x + y;
}

std::expected<void, std::string> check_digit(char c) {
  // ZX_TRY drops the parsed value and forwards only the error, so the function returns an empty
  // success for any digit.
  ZX_TRY(parse_digit(c));
  return {};
}

TEST(Try, PassesValuesAndTheFirstError) {
  EXPECT_THAT(add_digits('3', '4'), IsOkAnd(Eq(7)));
  EXPECT_THAT(add_digits('x', 'y'), IsErr(HasSubstr("x")));
  EXPECT_THAT(check_digit('z'), IsErr(Eq("not a digit: z")));
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ::close(fds[1]);
  {
    // Moving from a leaves it invalid, so only b closes the read end when the scope ends; the
    // write end was already closed above.
    UniqueFd a(fds[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fds[0]);
  }
  // fcntl returning -1 shows that the descriptor was closed when b went out of scope.
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
}

TEST(FakeClock, SleepAdvancesAndIsRecorded) {
  testing::FakeClock clock(100);
  clock.sleep_ms(25);
  clock.advance(5);
  // A start of 100, plus 25 slept, plus 5 advanced, gives 130. sleeps records only the sleep_ms
  // call, not the advance.
  EXPECT_EQ(clock.now_ms(), 130u);
  EXPECT_THAT(clock.sleeps(), ::testing::ElementsAre(25u));
}

TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
  Channel<int> channel;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) channel.send(i);
    channel.close();
  });
  // The receive loop ends only once the channel is closed and drained, so every value from 0 to 99
  // must arrive in order first.
  int expected = 0;
  while (auto item = channel.receive()) EXPECT_EQ(*item, expected++);
  producer.join();
  EXPECT_EQ(expected, 100);
  // After close, send fails and receive_for comes back empty within its timeout instead of waiting
  // for items.
  EXPECT_FALSE(channel.send(1));
  EXPECT_FALSE(channel.receive_for(std::chrono::milliseconds(1)).has_value());
}

TEST(Channel, BoundedChannelRefusesOrWaitsWhenFull) {
  // With a capacity of two, try_send refuses the third item instead of blocking.
  Channel<int> channel(2);
  EXPECT_TRUE(channel.try_send(1));
  EXPECT_TRUE(channel.try_send(2));
  EXPECT_FALSE(channel.try_send(3));
  int item = 3;
  // send_for takes item by reference and gives up after 5 ms while the channel stays full.
  EXPECT_FALSE(channel.send_for(item, std::chrono::milliseconds(5)));
  EXPECT_EQ(item, 3);  // kept for another try

  std::thread consumer([&] {
    // The 20 ms sleep lets the main thread block in send(3) before room is freed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(channel.receive(), 1);
  });
  EXPECT_TRUE(channel.send(3));  // waits until the consumer made room
  consumer.join();
  EXPECT_EQ(channel.receive(), 2);
  EXPECT_EQ(channel.receive(), 3);

  // A sender waiting for room is released by the close.
  EXPECT_TRUE(channel.try_send(4));
  EXPECT_TRUE(channel.try_send(5));
  // The channel is full again, so send(6) blocks until the closer's close wakes it with a failure.
  // Items 4 and 5, queued before the close, still drain afterwards.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.close();
  });
  EXPECT_FALSE(channel.send(6));
  closer.join();
  EXPECT_EQ(channel.receive(), 4);
  EXPECT_EQ(channel.receive(), 5);
  EXPECT_FALSE(channel.receive().has_value());
}

}  // namespace
}  // namespace zx
