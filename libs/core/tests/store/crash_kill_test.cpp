// A child process saves numbered states in a loop and is killed with SIGKILL at random moments. After
// every kill the directory must load as exactly one saved state: the last one the child reported as
// committed, or the one it was in the middle of saving. Never a mix of two states, never an older one.

#include "crash_states.hpp"
#include "store_test_support.hpp"

#include <signal.h>
#include <time.h>

#include <chrono>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zx {
namespace {

constexpr int kMaxKills = 60;
constexpr auto kMaxDuration = std::chrono::seconds(40);

TEST(CrashKill, EveryKillLeavesOneCommittedState) {
  test::ScratchDir dir;
  std::mt19937 rng(0x5eed);  // fixed seed: a failure can be replayed
  long state = 0;
  int kills = 0;
  int interrupted_commits = 0;  // killed with the journal in place: completed by the next reader
  int finished_unreported = 0;  // the state being saved at the kill was the one that loaded
  const auto started = std::chrono::steady_clock::now();
  while (kills < kMaxKills && std::chrono::steady_clock::now() - started < kMaxDuration) {
    test::Child child({ZX_STORE_CRASH_SAVER, dir.path().string(), std::to_string(state)});
    ASSERT_TRUE(child.started());
    child.close_stdin();
    // Let it commit a few states (waiting on its own output, not on a clock), then kill it at a random
    // moment within the next save or so (a save with its five flushed writes takes tens of milliseconds
    // on a disk).
    const int commits_first = static_cast<int>(rng() % 3);
    long acknowledged = state;
    for (int i = 0; i < commits_first; ++i) {
      auto line = child.read_line();
      ASSERT_TRUE(line) << "child ended early";
      acknowledged = std::stol(*line);
    }
    const timespec pause{0, static_cast<long>(rng() % 80'000'000)};
    ::nanosleep(&pause, nullptr);
    ::kill(child.pid(), SIGKILL);
    for (auto line = child.read_line(); line; line = child.read_line()) acknowledged = std::stol(*line);
    ASSERT_EQ(child.exit_code(), -1) << "child ended on its own";
    ++kills;
    if (std::filesystem::exists(dir / kCommitJournalFile)) ++interrupted_commits;

    auto loaded = test::loaded_crash_state(dir.path());
    ASSERT_TRUE(loaded) << "after kill " << kills << ": " << loaded.error();
    EXPECT_TRUE(*loaded == acknowledged || *loaded == acknowledged + 1)
        << "after kill " << kills << ": loaded " << *loaded << ", last committed " << acknowledged;
    EXPECT_FALSE(std::filesystem::exists(dir / kCommitJournalFile));
    if (*loaded == acknowledged + 1) ++finished_unreported;
    state = *loaded;
  }
  EXPECT_GE(kills, 10);
  EXPECT_GT(state, 0);
  std::printf("kills: %d, journal in place: %d, in-flight state loaded: %d, final state %ld\n", kills,
              interrupted_commits, finished_unreported, state);
}

}  // namespace
}  // namespace zx
