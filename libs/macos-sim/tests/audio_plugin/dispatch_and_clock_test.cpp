// Dispatch queues drained by hand, the settable mach clock and the log sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_plugin/dispatch_queue.hpp"
#include "audio_plugin/mach_time.hpp"
#include "audio_plugin/os_log.hpp"

namespace {

// Names of the callbacks in the order they ran; the dispatch test clears it before use.
std::vector<std::string> g_ran;

void record(void* context) {
  g_ran.emplace_back(static_cast<const char*>(context));
}
// Queues more work from inside a running callback, to show that work queued during a drain runs in
// that same drain.
void queue_more(void* context) {
  record(context);
  dispatch_async_f(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   const_cast<char*>("queued inside"), record);
}

TEST(DispatchQueues, WorkRunsOnlyWhenDrainedInOrderAndDelayedWorkWhenDue) {
  // Draining with a 1000-second advance flushes any work, delayed or not, left by earlier tests,
  // so the counts below start from zero.
  zx::macos_sim::drain_dispatch_queues(1000 * NSEC_PER_SEC);
  g_ran.clear();
  auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 2 * std::int64_t(NSEC_PER_SEC)), queue,
                   const_cast<char*>("late"), record);
  dispatch_async_f(queue, const_cast<char*>("first"), queue_more);
  dispatch_async_f(queue, const_cast<char*>("second"), record);
  EXPECT_TRUE(g_ran.empty());
  // Three pending: the delayed item and the two async items. The item queue_more adds does not
  // exist until "first" runs.
  EXPECT_EQ(zx::macos_sim::pending_dispatch_work(), 3u);
  EXPECT_EQ(zx::macos_sim::drain_dispatch_queues(), 3u);
  // Work runs in submission order, and the item queued during the drain runs after what was
  // already queued; "late" is not yet due.
  EXPECT_EQ(g_ran, (std::vector<std::string>{"first", "second", "queued inside"}));
  // Each drain advances the clock by the given nanoseconds: after 1 s the 2 s delay is not due,
  // after the second second it is.
  EXPECT_EQ(zx::macos_sim::drain_dispatch_queues(NSEC_PER_SEC), 0u);
  EXPECT_EQ(zx::macos_sim::drain_dispatch_queues(NSEC_PER_SEC), 1u);
  EXPECT_EQ(g_ran.back(), "late");
  EXPECT_EQ(zx::macos_sim::pending_dispatch_work(), 0u);
}

TEST(MachClock, ReportsWhatTestsSet) {
  zx::macos_sim::set_mach_absolute_time(123456789);
  // Both the timebase ratio and the absolute time are the values the test set, not the host's.
  zx::macos_sim::set_mach_timebase(125, 3);
  mach_timebase_info_data_t timebase{};
  EXPECT_EQ(mach_timebase_info(&timebase), KERN_SUCCESS);
  EXPECT_EQ(timebase.numer, 125u);
  EXPECT_EQ(timebase.denom, 3u);
  EXPECT_EQ(mach_absolute_time(), 123456789u);
  // Restores a 1:1 timebase so later tests in the process read ticks as nanoseconds.
  zx::macos_sim::set_mach_timebase(1, 1);
}

TEST(OsLog, KeepsFormattedLinesWithTheirLevel) {
  // The log sink is shared across the process, so it is cleared before lines are counted.
  zx::macos_sim::clear_os_log();
  // Each line keeps the text with its arguments substituted, together with its level.
  os_log(OS_LOG_DEFAULT, "rate %d Hz", 48000);
  os_log_error(OS_LOG_DEFAULT, "failed: %s", "why");
  const auto lines = zx::macos_sim::os_log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "rate 48000 Hz");
  EXPECT_EQ(lines[0].type, OS_LOG_TYPE_DEFAULT);
  EXPECT_EQ(lines[1].text, "failed: why");
  EXPECT_EQ(lines[1].type, OS_LOG_TYPE_ERROR);
}

}  // namespace
