/*
 * Tests the serial queue that runs work only when drained and keeps time on a fake clock. Due work
 * runs in submission order, and work queued during a drain runs in that drain if due. Delayed work
 * waits until the clock reaches its due time. is_current tells whether the calling code runs on
 * that queue, also inside sync called from another thread.
 */
#include "ble_central/serial_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/fake_clock.hpp"

namespace zx::macos_sim {
namespace {

TEST(SerialQueueTest, RunsDueWorkInOrderAndDelayedWorkOnTheClock) {
  testing::FakeClock clock;
  SerialQueue queue("org.zentravox.test", clock);
  std::vector<int> order;
  queue.after(200, [&] { order.push_back(3); });
  queue.async([&] {
    order.push_back(1);
    queue.async([&] { order.push_back(2); });  // queued while draining, due: runs in the same drain
  });
  EXPECT_EQ(queue.next_due_in_ms(), 0u);
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // After the immediate work, the next due item is the one delayed by 200 ms; at 199 ms it is
  // still one millisecond short.
  EXPECT_EQ(queue.next_due_in_ms(), 200u);
  clock.advance(199);
  EXPECT_EQ(queue.drain(), 0u);
  clock.advance(1);
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(queue.pending(), 0u);
  // With nothing pending, the next due time is an empty optional rather than zero.
  EXPECT_FALSE(queue.next_due_in_ms());
}

TEST(SerialQueueTest, KnowsWhenCodeRunsOnItIncludingSyncFromAnotherThread) {
  testing::FakeClock clock;
  SerialQueue queue("org.zentravox.test", clock);
  SerialQueue other("org.zentravox.other", clock);
  EXPECT_FALSE(queue.is_current());
  bool inside = false, other_inside = true;
  queue.async([&] {
    inside = queue.is_current();
    other_inside = other.is_current();
  });
  queue.drain();
  EXPECT_TRUE(inside);
  EXPECT_FALSE(other_inside);
  bool from_thread = false;
  std::thread([&] { queue.sync([&] { from_thread = queue.is_current(); }); }).join();
  EXPECT_TRUE(from_thread);
  EXPECT_FALSE(queue.is_current());
}

}  // namespace
}  // namespace zx::macos_sim
