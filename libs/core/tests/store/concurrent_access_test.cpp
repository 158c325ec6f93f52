// Threads of one process take the store's lock like separate processes do (each acquisition opens the
// lock file anew), so concurrent saves and loads never interleave: every load sees one whole state.

#include "crash_states.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(ConcurrentAccess, SavesAndLoadsFromManyThreadsNeverMix) {
  test::ScratchDir dir;
  constexpr int kWriters = 4;
  constexpr int kSavesEach = 6;
  constexpr int kReaders = 3;
  std::atomic<int> failures{0};
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> loads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kSavesEach; ++i) {
        const long n = 1 + w * kSavesEach + i;
        const std::string chat = test::crash_chat(n);
        if (!save_library_and_chat_focus_checked(dir.path(), test::crash_library(n), "darwin",
                                                 std::string_view(chat), std::nullopt, std::nullopt)) {
          ++failures;
        }
      }
      --writers_left;
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      // Load until every writer is done, and once more after that.
      for (bool last = false; !last;) {
        last = writers_left.load() == 0;
        if (!test::loaded_crash_state(dir.path())) ++failures;
        ++loads;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(loads.load(), kReaders);
  auto final_state = test::loaded_crash_state(dir.path());
  ASSERT_TRUE(final_state);
  EXPECT_GE(*final_state, 1);
}

}  // namespace
}  // namespace zx
