/*
 * Tests the virtual clock, whose time jumps to the earliest pending deadline only when every
 * member is waiting on it. enter adds a thread as a member and leave removes it. A member that is
 * running instead of sleeping holds the time where it is.
 */
#include "support/virtual_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zx {
namespace {

TEST(VirtualClock, TimeMovesToTheEarliestDeadlineOnceEveryMemberWaits) {
  testing::VirtualClock clock(0);
  std::atomic<std::uint64_t> woke_at{0};
  clock.enter();
  std::thread worker([&] {
    clock.sleep_ms(300);
    woke_at = clock.now_ms();
    clock.leave();
  });
  // The main thread wakes at 100 first and the worker at 300. The main thread's next 500 ms,
  // counted from 100, end at 600.
  clock.sleep_ms(100);
  EXPECT_EQ(clock.now_ms(), 100u);  // the worker's 300 ms have not passed
  clock.sleep_ms(500);
  worker.join();
  EXPECT_EQ(woke_at.load(), 300u);
  EXPECT_EQ(clock.now_ms(), 600u);
  EXPECT_FALSE(clock.passes_by_itself());
}

TEST(VirtualClock, AMemberAtWorkHoldsTheTime) {
  testing::VirtualClock clock(0);
  std::atomic<bool> release{false};
  std::atomic<bool> done{false};
  clock.enter();
  std::thread busy([&] {
    while (!release.load()) std::this_thread::yield();  // working, not waiting on the clock
    clock.sleep_ms(10);
    clock.leave();
  });
  std::thread sleeper([&] {
    clock.sleep_ms(1000);
    done = true;
  });
  // The sleeper's 1000 ms deadline stays pending while the busy member spins, so the time is still
  // 0 after 20 real milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(clock.now_ms(), 0u);
  release = true;
  busy.join();
  sleeper.join();
  EXPECT_EQ(clock.now_ms(), 1000u);
}

}  // namespace
}  // namespace zx
