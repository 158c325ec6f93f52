// Configuration files that are not what they should be: devices, FIFOs, huge sparse files, symbolic links
// in place of the lock, temporary files left by crashes, and a failed commit whose files cannot be removed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errno_text.hpp"
#include "store/atomic_file.hpp"
#include "store/checked_save.hpp"
#include "store/commit_fault.hpp"
#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
#include "store/config_lock.hpp"
#include "store_test_support.hpp"

namespace zx {
namespace {

using test::ScratchDir;

void make_sparse(const std::filesystem::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

enum class Hostile { DevZero, Fifo, Sparse500MB };

struct HostileCase {
  const char* name;
  Hostile kind;
  ConfigStoreError expected;
};

void place(const std::filesystem::path& path, Hostile kind) {
  switch (kind) {
    case Hostile::DevZero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Hostile::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Hostile::Sparse500MB:
      make_sparse(path, 500LL * 1000 * 1000);
      break;
  }
}

// Each gives its clear error at once (no endless read, no blocking on the FIFO, no 500 MB buffer), for
// the library and for chat focus alike.
TEST(HostileFiles, LoadRefusesDevicesFifosAndHugeFilesQuickly) {
  const HostileCase cases[] = {
      {"/dev/zero", Hostile::DevZero, ConfigStoreError::io("not a regular file")},
      {"FIFO", Hostile::Fifo, ConfigStoreError::io("not a regular file")},
      {"500 MB sparse", Hostile::Sparse500MB, ConfigStoreError::message("配置文件过大")},
  };
  for (const auto& c : cases) {
    for (const char* file : {kRemotesFile, kChatFocusFile}) {
      SCOPED_TRACE(std::string(c.name) + " as " + file);
      ScratchDir dir;
      place(dir / file, c.kind);
      const LoadedConfig loaded = load_config_state(dir.path());
      if (std::string(file) == kRemotesFile) {
        ASSERT_FALSE(loaded.library);
        EXPECT_EQ(loaded.library.error(), c.expected);
      } else {
        ASSERT_FALSE(loaded.chat_focus_text);
        EXPECT_EQ(loaded.chat_focus_text.error(), c.expected);
      }
    }
  }
}

// A valid library followed by a NUL and garbage is not a valid library.
TEST(HostileFiles, BytesAfterTheDocumentAreRefused) {
  ScratchDir dir;
  const std::string library = "{\"version\":2,\"remotes\":[],\"settings\":{}}";
  test::write_bytes(dir / kRemotesFile, library);
  ASSERT_TRUE(load_config_state(dir.path()).library);
  test::write_bytes(dir / kRemotesFile, library + std::string("\0garbage", 8));
  const LoadedConfig loaded = load_config_state(dir.path());
  ASSERT_FALSE(loaded.library);
  EXPECT_EQ(loaded.library.error().kind, ConfigStoreError::Kind::Json);
}

// A writer holding the commit lock never waits on a FIFO named "remotes.json": the joint save reads the
// previous library for its rollback and fails with a clear error instead.
TEST(HostileFiles, CommitDoesNotBlockOnAFifo) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / kRemotesFile).c_str(), 0600), 0);
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_TRUE(lock);
  const auto result = commit_library_and_chat_focus(dir.path(), "new", std::string_view("chat"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "读取现有 remotes.json 备份失败：not a regular file");
}

TEST(HostileFiles, LinkedLockFileIsRefused) {
  ScratchDir dir;
  ScratchDir elsewhere;
  std::filesystem::create_symlink(elsewhere / "planted", dir / kCommitLockFile);
  const std::string expected = "无法打开配置锁文件：" + errno_text(ELOOP);
  auto commit = acquire_commit_lock(dir.path());
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().text, expected);
  auto read = acquire_read_lock(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, expected);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "planted"));
}

// Pending copies are never read through a link: a replay would copy the linked file into the library.
TEST(HostileFiles, ReplayDoesNotFollowALinkedPendingCopy) {
  ScratchDir dir;
  ScratchDir elsewhere;
  test::write_bytes(elsewhere / "secret", "not a library");
  test::write_bytes(dir / kRemotesFile, "old");
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  std::filesystem::create_symlink(elsewhere / "secret", dir / kRemotesPendingFile);
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_TRUE(lock);
  EXPECT_FALSE(replay_commit_journal(dir.path()));
  EXPECT_EQ(test::read_bytes(dir / kRemotesFile), "old");
}

// Temporary files of the store's own writes, left by crashes, go when the commit lock is next taken;
// other programs' files, look-alikes and anything that is not a regular file stay.
TEST(HostileFiles, LeftoverTemporaryFilesAreRemovedUnderTheCommitLock) {
  ScratchDir dir;
  const std::string hex(32, 'a');
  const std::vector<std::string> ours = {
      "remotes.json.tmp-" + hex,
      "chat-focus.json.tmp-0123456789abcdef0123456789abcdef",
      ".remotes.json.pending.tmp-" + hex,
      ".chat-focus.json.pending.tmp-" + hex,
      ".zentravox-commit.journal.tmp-" + hex,
  };
  const std::vector<std::string> kept = {
      ".cli-channel.json.tmp-" + hex,              // written by the desktop program, not under this lock
      "remotes.json.tmp-" + std::string(31, 'a'),  // not our pattern
      "remotes.json.tmp-" + std::string(32, 'A'),
      "remotes.json.tmp-" + hex + "x",
      "notes.txt",
  };
  for (const auto& name : ours) test::write_bytes(dir / name, std::string(1000, 'x'));
  for (const auto& name : kept) test::write_bytes(dir / name, "keep");
  std::filesystem::create_directory(dir / ("chat-focus.json.tmp-" + std::string(32, 'b')));
  ScratchDir elsewhere;
  test::write_bytes(elsewhere / "target", "keep");
  std::filesystem::create_symlink(elsewhere / "target", dir / ("remotes.json.tmp-" + std::string(32, 'c')));

  {
    auto lock = acquire_commit_lock(dir.path());
    ASSERT_TRUE(lock);
  }
  const auto names = test::list_dir(dir.path());
  for (const auto& name : ours) EXPECT_FALSE(names.contains(name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(names.contains(name)) << name;
  EXPECT_TRUE(names.contains("chat-focus.json.tmp-" + std::string(32, 'b')));
  EXPECT_TRUE(names.contains("remotes.json.tmp-" + std::string(32, 'c')));
  EXPECT_EQ(test::read_bytes(elsewhere / "target"), "keep");
}

// ---- a failed commit whose files cannot be removed -------------------------------------------------------

std::vector<CommitStep>* g_failing = nullptr;
CommitFault fail_listed(CommitStep step) {
  for (CommitStep s : *g_failing)
    if (s == step) return CommitFault::Fail;
  return CommitFault::None;
}

// Whatever clean-up fails after a failed commit, a later replay never applies the commit the caller was
// told had failed.
TEST(HostileFiles, FailedCommitIsNeverCompletedByALaterReplay) {
  using S = CommitStep;
  const std::vector<std::vector<CommitStep>> cases = {
      {S::WriteRemotes, S::AbandonJournal, S::AbandonRemotesPending, S::AbandonChatPending},
      {S::WriteChat, S::AbandonJournal, S::AbandonRemotesPending, S::AbandonChatPending},
      {S::WriteChat, S::AbandonJournal},
      {S::WriteChat, S::AbandonRemotesPending, S::AbandonChatPending},
  };
  for (auto failing : cases) {
    SCOPED_TRACE(static_cast<int>(failing.front()));
    ScratchDir dir;
    test::write_bytes(dir / kRemotesFile, "old library");
    test::write_bytes(dir / kChatFocusFile, "old chat");
    g_failing = &failing;
    set_commit_fault_hook(fail_listed);
    const auto result = save_library_bytes_and_chat_focus_checked(dir.path(), "new library", "new chat",
                                                                  std::nullopt, std::nullopt);
    set_commit_fault_hook(nullptr);
    ASSERT_FALSE(result);

    auto lock = acquire_read_lock(dir.path());  // replays whatever journal is left
    ASSERT_TRUE(lock) << lock.error().display();
    EXPECT_EQ(test::read_bytes(dir / kRemotesFile), "old library");
    EXPECT_EQ(test::read_bytes(dir / kChatFocusFile), "old chat");
    EXPECT_FALSE(std::filesystem::exists(dir / kCommitJournalFile));
  }
}

}  // namespace
}  // namespace zx
