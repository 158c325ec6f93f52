/*
 * Tests the configuration directory's lock. acquire_commit_lock takes it exclusively and
 * acquire_read_lock takes it shared, and each acquisition opens the lock file itself, so flock
 * also separates acquisitions within one process. Other processes are simulated with flock(1):
 * probe tries the lock without waiting, and FlockHolder keeps it held until release, which lets a
 * test start a blocked acquisition in a thread and then free it. Further tests cover replay of an
 * interrupted commit under the read lock, the retry limit for a reappearing journal, open and
 * replay failures, and a read-only directory where reading needs no lock file.
 */
#include "store/config_lock.hpp"
#include "base/errno_text.hpp"

#include "store/commit_fault.hpp"
#include "store/config_files.hpp"
#include "store_test_support.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::ScratchDir;

// Every test that uses probe or FlockHolder needs flock(1) at this path.
constexpr const char* kFlock = "/usr/bin/flock";

// Non-blocking probe with util-linux flock(1) from another process: 0 when it got the lock, 1 when not.
int probe(const std::filesystem::path& lock, const char* mode) {
  return test::run_status({kFlock, "--nonblock", mode, lock.string(), "/bin/true"});
}

// flock(1) holding the lock in another process until we write a line to it.
class FlockHolder {
 public:
  // The child prints "held" only after flock has taken the lock, so reading that line makes the
  // constructor wait until the lock is really held.
  FlockHolder(const std::filesystem::path& lock, const char* mode)
      : child_({kFlock, mode, lock.string(), "/bin/sh", "-c", "echo held; read line"}) {
    // Any other line leaves held_ false, and each test checks held() before relying on the lock.
    held_ = child_.read_line() == "held";
  }
  bool held() const { return held_; }
  // The written line ends the shell's read, so the shell exits and flock drops the lock. Waiting
  // for the child ensures the lock is gone before release returns.
  void release() {
    child_.write_line("go");
    child_.wait();
  }

 private:
  test::Child child_;
  bool held_ = false;
};

TEST(ConfigLock, CommitLockCreatesDirectoryAndOwnerOnlyLockFile) {
  ScratchDir dir;
  // umask(0) ensures the 0600 mode seen afterwards is the mode the lock code chose, not one
  // narrowed by the process umask. The nested path also shows that missing parent directories are
  // created.
  const mode_t old_mask = ::umask(0);
  const auto config = dir / "nested/config";
  {
    auto lock = acquire_commit_lock(config);
    ASSERT_TRUE(lock) << lock.error().display();
    EXPECT_TRUE(lock->held());
  }
  ::umask(old_mask);
  EXPECT_EQ(test::file_mode(config / kCommitLockFile), 0600u);
  // Taking the commit lock creates nothing in the directory except the lock file.
  EXPECT_EQ(test::list_dir(config), std::set<std::string>{".zentravox-commit.lock"});
}

TEST(ConfigLock, CommitLockExcludesOtherProcesses) {
  ScratchDir dir;
  const auto lock_file = dir / kCommitLockFile;
  {
    auto lock = acquire_commit_lock(dir.path());
    ASSERT_TRUE(lock);
    // While the commit lock is held, another process can take the lock neither exclusively nor
    // shared.
    EXPECT_EQ(probe(lock_file, "--exclusive"), 1);
    EXPECT_EQ(probe(lock_file, "--shared"), 1);
  }
  // Closing the descriptor released it.
  EXPECT_EQ(probe(lock_file, "--exclusive"), 0);
}

// While a read lock is held, shared probes succeed, exclusive ones fail, and a second read lock in
// the same process is granted. An exclusive probe succeeds only after both read locks are
// released.
TEST(ConfigLock, ReadLockAdmitsReadersOnly) {
  ScratchDir dir;
  const auto lock_file = dir / kCommitLockFile;
  auto lock = acquire_read_lock(dir.path());
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock->has_descriptor());
  EXPECT_EQ(probe(lock_file, "--shared"), 0);
  EXPECT_EQ(probe(lock_file, "--exclusive"), 1);
  auto second = acquire_read_lock(dir.path());
  ASSERT_TRUE(second);
  lock->release();
  second->release();
  EXPECT_EQ(probe(lock_file, "--exclusive"), 0);
}

TEST(ConfigLock, TwoAcquisitionsInOneProcessExcludeEachOther) {
  ScratchDir dir;
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_TRUE(lock);
  // A second descriptor on the same file in this process is refused both modes while the commit
  // lock is held, which is how threads of one process exclude each other.
  UniqueFd other(::open((dir / kCommitLockFile).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  EXPECT_EQ(flock_fd(other.get(), FlockMode::Shared, false), false);
  EXPECT_EQ(flock_fd(other.get(), FlockMode::Exclusive, false), false);
  lock->release();
  EXPECT_EQ(flock_fd(other.get(), FlockMode::Exclusive, false), true);
}

TEST(ConfigLock, WaitsForAnotherProcessHoldingTheLock) {
  ScratchDir dir;
  const auto lock_file = dir / kCommitLockFile;
  test::write_bytes(lock_file, "");
  FlockHolder holder(lock_file, "--exclusive");
  ASSERT_TRUE(holder.held());

  // Confirms the holder really blocks other descriptors before the blocking acquisition starts.
  UniqueFd probe_fd(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(flock_fd(probe_fd.get(), FlockMode::Shared, false), false);

  std::expected<CommitLock, ConfigStoreError> acquired = std::unexpected(ConfigStoreError::io("not run"));
  // The thread blocks inside acquire_commit_lock until release lets flock(1) exit. acquired starts
  // as an error, so a thread that never assigned it fails the check.
  std::thread writer([&] { acquired = acquire_commit_lock(dir.path()); });
  holder.release();
  writer.join();
  ASSERT_TRUE(acquired) << acquired.error().display();
  // After the join, the CommitLock stored in acquired still holds the lock, so a shared probe is
  // refused.
  EXPECT_EQ(probe(lock_file, "--shared"), 1);
}

TEST(ConfigLock, ReadLockWaitsForAnExclusiveHolder) {
  ScratchDir dir;
  const auto lock_file = dir / kCommitLockFile;
  test::write_bytes(lock_file, "");
  FlockHolder holder(lock_file, "--exclusive");
  ASSERT_TRUE(holder.held());
  std::expected<ReadLock, ConfigStoreError> acquired = std::unexpected(ConfigStoreError::io("not run"));
  std::thread reader([&] { acquired = acquire_read_lock(dir.path()); });
  holder.release();
  reader.join();
  ASSERT_TRUE(acquired);
  // has_descriptor is true because the directory is writable and a real lock was taken, unlike in
  // the read-only test at the end.
  EXPECT_TRUE(acquired->has_descriptor());
}

TEST(ConfigLock, SharedHolderElsewhereAdmitsReadLock) {
  ScratchDir dir;
  const auto lock_file = dir / kCommitLockFile;
  test::write_bytes(lock_file, "");
  // A shared holder elsewhere does not block a read lock, so this acquisition returns before the
  // holder is released.
  FlockHolder holder(lock_file, "--shared");
  ASSERT_TRUE(holder.held());
  auto lock = acquire_read_lock(dir.path());
  ASSERT_TRUE(lock);
  holder.release();
}

TEST(ConfigLock, NonBlockingFlockReportsHeldElsewhereAsNotAcquired) {
  ScratchDir dir;
  const auto path = dir / "instance.lock";
  test::write_bytes(path, "");
  FlockHolder holder(path, "--shared");
  ASSERT_TRUE(holder.held());
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  // With blocking false, flock_fd returns false instead of waiting when the file is held in a
  // conflicting mode; a shared request next to a shared holder succeeds.
  EXPECT_EQ(flock_fd(fd.get(), FlockMode::Exclusive, false), false);
  EXPECT_EQ(flock_fd(fd.get(), FlockMode::Shared, false), true);
  holder.release();
  EXPECT_FALSE(flock_fd(-1, FlockMode::Shared, false));  // a bad descriptor is an error
}

// A read lock alone is enough to replay a pending commit. The pending files replace the committed
// ones, and the pending files and the journal are removed, leaving only the lock file and the two
// data files.
TEST(ConfigLock, ReadLockCompletesAnUnfinishedCommit) {
  ScratchDir dir;
  test::write_bytes(dir / "remotes.json", "old library");
  test::write_bytes(dir / "chat-focus.json", "old chat");
  test::write_bytes(dir / kRemotesPendingFile, "new library");
  test::write_bytes(dir / kChatFocusPendingFile, "new chat");
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  auto lock = acquire_read_lock(dir.path());
  ASSERT_TRUE(lock) << lock.error().display();
  EXPECT_EQ(test::read_bytes(dir / "remotes.json"), "new library");
  EXPECT_EQ(test::read_bytes(dir / "chat-focus.json"), "new chat");
  EXPECT_EQ(test::list_dir(dir.path()),
            (std::set<std::string>{".zentravox-commit.lock", "chat-focus.json", "remotes.json"}));
}

TEST(ConfigLock, JournalThatKeepsReappearingFailsAfterFourAttempts) {
  ScratchDir dir;
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  static int removals = 0;
  // Reset before use, because a static keeps its value if the test runs again in the same process.
  removals = 0;
  // The hook turns every journal removal during replay into a no-op, so the journal stays.
  // Acquisition gives up after four removal attempts with an Io error.
  set_commit_fault_hook([](CommitStep step) {
    if (step != CommitStep::ReplayRemoveJournal) return CommitFault::None;
    ++removals;
    return CommitFault::Skip;
  });
  auto lock = acquire_read_lock(dir.path());
  // Cleared before any assertion, so a failing check cannot leave the hook active for later tests.
  set_commit_fault_hook(nullptr);
  ASSERT_FALSE(lock);
  EXPECT_EQ(removals, 4);
  EXPECT_EQ(lock.error().kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(lock.error().text,
            "配置目录中存在未清理的事务日志，无法在当前权限下安全恢复；请检查目录写权限后重试。");
}

// A directory in place of the pending remotes file makes the replay fail with EISDIR. The error is
// returned, the journal is kept for a later attempt, and the lock is released on this failure
// path.
TEST(ConfigLock, FailingReplayIsReturnedAndJournalStays) {
  ScratchDir dir;
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  std::filesystem::create_directory(dir / kRemotesPendingFile);  // exists but cannot be read
  auto lock = acquire_read_lock(dir.path());
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().text, errno_text(EISDIR));
  EXPECT_TRUE(std::filesystem::exists(dir / kCommitJournalFile));
  // Nothing holds the lock afterwards.
  EXPECT_EQ(probe(dir / kCommitLockFile, "--exclusive"), 0);
}

TEST(ConfigLock, LockFileThatCannotBeOpenedIsReported) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / kCommitLockFile);  // a directory cannot be opened read-write
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_FALSE(lock);
  // The open error text is the lock-file message followed by the errno text.
  EXPECT_EQ(lock.error().text, "无法打开配置锁文件：" + errno_text(EISDIR));
}

// A configuration directory the user may read but not write (checked as an unprivileged user, since
// permission checks do not apply to root).
TEST(ConfigLock, ReadOnlyDirectoryLoadsWithoutLockUnlessAJournalIsPresent) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user";
  ScratchDir dir;
  const auto config = dir / "config";
  std::filesystem::create_directory(config);
  test::write_bytes(config / "remotes.json", "{}");
  ::chmod(config.c_str(), 0555);

  auto as_nobody = [&](auto&& body) {
    return test::run_in_fork([&] {
      // As in the load tests, a child running as root drops to nobody first, and 99 signals that
      // the switch failed.
      if (::getuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) return 99;
      return body();
    });
  };
  EXPECT_EQ(as_nobody([&] {
              auto lock = acquire_read_lock(config);
              // Without write access the read lock succeeds without a descriptor, and no lock file
              // is created.
              return lock && !lock->has_descriptor() ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(std::filesystem::exists(config / kCommitLockFile));

  ::chmod(config.c_str(), 0755);
  test::write_bytes(config / kCommitJournalFile, kCommitJournalContent);
  ::chmod(config.c_str(), 0555);
  EXPECT_EQ(as_nobody([&] {
              // With a journal present the read lock must replay it, so it needs the lock file and
              // now fails with EACCES, leaving the journal in place.
              auto lock = acquire_read_lock(config);
              if (lock) return 1;
              const std::string expected = "无法打开配置锁文件：" + errno_text(EACCES);
              return lock.error().text == expected ? 0 : 2;
            }),
            0);
  EXPECT_TRUE(std::filesystem::exists(config / kCommitJournalFile));
}

}  // namespace
}  // namespace zx
