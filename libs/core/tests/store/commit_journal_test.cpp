#include "store/commit_journal.hpp"
#include "base/errno_text.hpp"

#include "store/checked_save.hpp"
#include "store/commit_fault.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store_test_support.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "store/revision.hpp"

namespace zx {
namespace {

using test::ScratchDir;

struct Pair {
  std::optional<std::string> library;
  std::optional<std::string> chat;
  bool operator==(const Pair&) const = default;
};

Pair read_pair(const std::filesystem::path& dir) {
  return {test::read_bytes(dir / kRemotesFile), test::read_bytes(dir / kChatFocusFile)};
}

void put_pair(const std::filesystem::path& dir, const Pair& pair) {
  if (pair.library) test::write_bytes(dir / kRemotesFile, *pair.library);
  if (pair.chat) test::write_bytes(dir / kChatFocusFile, *pair.chat);
}

// What a reader sees: take the read lock (completing any unfinished commit) and read both files.
Pair load_pair(const std::filesystem::path& dir) {
  auto lock = acquire_read_lock(dir);
  EXPECT_TRUE(lock) << lock.error().display();
  return read_pair(dir);
}

bool has_commit_leftovers(const std::filesystem::path& dir) {
  return std::filesystem::exists(dir / kCommitJournalFile) ||
         std::filesystem::exists(dir / kRemotesPendingFile) ||
         std::filesystem::exists(dir / kChatFocusPendingFile);
}

const Pair kOld{"old library", "old chat"};
const Pair kNew{"new library", "new chat"};

// The installed hook answers `g_fault` at `g_step` (and `g_second_fault` at `g_second_step`).
CommitStep g_step;
CommitFault g_fault;
CommitStep g_second_step;
CommitFault g_second_fault;
CommitFault hook(CommitStep step) {
  if (step == g_step) return g_fault;
  if (step == g_second_step) return g_second_fault;
  return CommitFault::None;
}

class FaultHook {
 public:
  FaultHook(CommitStep step, CommitFault fault, CommitStep second_step = CommitStep::ReplayRemoveJournal,
            CommitFault second_fault = CommitFault::None) {
    g_step = step;
    g_fault = fault;
    g_second_step = second_step;
    g_second_fault = second_fault;
    set_commit_fault_hook(hook);
  }
  ~FaultHook() { set_commit_fault_hook(nullptr); }
};

std::expected<SavedRevisions, ConfigStoreError> joint_save(const std::filesystem::path& dir,
                                                           const Pair& pair) {
  return save_library_bytes_and_chat_focus_checked(dir, *pair.library, *pair.chat, std::nullopt,
                                                   std::nullopt);
}

// ---- crashes: every step of the two-file commit, ended before, inside and after --------------------------

struct CrashRow {
  CommitStep step;
  CommitFault fault;
  bool expect_new;  // after recovery: both files new (else both old)
};

std::string describe(const CrashRow& row) {
  return "step " + std::to_string(static_cast<int>(row.step)) + " fault " +
         std::to_string(static_cast<int>(row.fault));
}

std::vector<CrashRow> crash_rows() {
  using S = CommitStep;
  using F = CommitFault;
  std::vector<CrashRow> rows;
  for (F fault : {F::ExitBefore, F::ExitBeforeRename, F::ExitAfter}) {
    // Before the journal is in place: both files stay old.
    rows.push_back({S::ReadPrevious, fault, false});
    rows.push_back({S::WriteRemotesPending, fault, false});
    rows.push_back({S::WriteChatPending, fault, false});
    // The journal itself: old until its rename has happened, new from then on.
    rows.push_back({S::WriteJournal, fault, fault == F::ExitAfter});
    // Journal in place: replay completes the commit.
    rows.push_back({S::WriteRemotes, fault, true});
    rows.push_back({S::WriteChat, fault, true});
    rows.push_back({S::RemoveJournal, fault, true});
    rows.push_back({S::RemoveRemotesPending, fault, true});
    rows.push_back({S::RemoveChatPending, fault, true});
  }
  return rows;
}

class CommitCrashTest : public ::testing::TestWithParam<bool> {};

TEST_P(CommitCrashTest, EveryCrashLeavesTheOldOrTheNewPair) {
  const bool had_files = GetParam();
  const Pair before = had_files ? kOld : Pair{};
  for (const CrashRow& row : crash_rows()) {
    SCOPED_TRACE(describe(row));
    ScratchDir dir;
    put_pair(dir.path(), before);
    const int code = test::run_in_fork([&] {
      FaultHook fault(row.step, row.fault);
      return joint_save(dir.path(), kNew) ? 0 : 1;
    });
    ASSERT_EQ(code, kCommitFaultExitStatus);
    // On disk right after the crash: the journal exists exactly in the rows the replay turns into "new",
    // except once the journal has been removed.
    const bool journal = std::filesystem::exists(dir / kCommitJournalFile);
    const bool journal_expected =
        row.expect_new && !(row.step == CommitStep::RemoveJournal && row.fault != CommitFault::ExitBefore) &&
        row.step != CommitStep::RemoveRemotesPending && row.step != CommitStep::RemoveChatPending;
    EXPECT_EQ(journal, journal_expected);

    EXPECT_EQ(load_pair(dir.path()), row.expect_new ? kNew : before);
    EXPECT_FALSE(std::filesystem::exists(dir / kCommitJournalFile));

    // The directory stays usable: the next commit succeeds and clears stale pending copies.
    const Pair next{"next library", "next chat"};
    ASSERT_TRUE(joint_save(dir.path(), next));
    EXPECT_EQ(load_pair(dir.path()), next);
    EXPECT_FALSE(has_commit_leftovers(dir.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(PreviousFiles, CommitCrashTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OldPairPresent" : "NoFilesBefore"; });

// A crash while a replay copies the pending files is completed by the next replay.
TEST(CommitJournal, CrashDuringReplayIsCompletedByTheNextLockHolder) {
  using S = CommitStep;
  using F = CommitFault;
  for (S step : {S::ReplayWriteRemotes, S::ReplayWriteChat, S::ReplayRemoveJournal}) {
    for (F fault : {F::ExitBefore, F::ExitBeforeRename, F::ExitAfter}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + "/" + std::to_string(static_cast<int>(fault)));
      ScratchDir dir;
      put_pair(dir.path(), kOld);
      // Stopped with the journal in place and neither file written: the replay writes both.
      const int crashed = test::run_in_fork([&] {
        FaultHook hook_at(S::WriteRemotes, F::ExitBefore);
        return joint_save(dir.path(), kNew) ? 0 : 1;
      });
      ASSERT_EQ(crashed, kCommitFaultExitStatus);
      const int replay_crashed = test::run_in_fork([&] {
        FaultHook hook_at(step, fault);
        return acquire_read_lock(dir.path()) ? 0 : 1;
      });
      ASSERT_EQ(replay_crashed, kCommitFaultExitStatus);
      EXPECT_EQ(load_pair(dir.path()), kNew);
      EXPECT_FALSE(has_commit_leftovers(dir.path()));
    }
  }
}

// ---- failures reported to the caller ---------------------------------------------------------------------

struct FailRow {
  CommitStep step;
  std::string error;  // empty: the commit succeeds
  Pair after;
};

TEST(CommitJournal, FailureAtEachStepLeavesAConsistentPair) {
  using S = CommitStep;
  const std::string injected = "injected fault";
  const std::vector<FailRow> rows = {
      {S::ReadPrevious, "读取现有 remotes.json 备份失败：" + injected, kOld},
      {S::WriteRemotesPending, injected, kOld},
      {S::WriteChatPending, injected, kOld},
      {S::WriteJournal, injected, kOld},
      {S::WriteRemotes, injected, kOld},
      {S::WriteChat, "写入 chat-focus.json 失败（已回滚 remotes.json）：configuration I/O error: " + injected,
       kOld},
      {S::RemoveJournal, "", kNew},
      {S::RemoveRemotesPending, "", kNew},
      {S::RemoveChatPending, "", kNew},
  };
  for (const FailRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.step));
    ScratchDir dir;
    put_pair(dir.path(), kOld);
    std::expected<SavedRevisions, ConfigStoreError> result;
    {
      FaultHook fault(row.step, CommitFault::Fail);
      result = joint_save(dir.path(), kNew);
    }
    if (row.error.empty()) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, ConfigStoreError::Kind::Io);
      EXPECT_EQ(result.error().text, row.error);
      // A failed commit returns with both files consistent and no commit files left.
      EXPECT_EQ(read_pair(dir.path()), row.after);
      EXPECT_FALSE(has_commit_leftovers(dir.path()));
    }
    EXPECT_EQ(load_pair(dir.path()), row.after);
  }
}

TEST(CommitJournal, RollbackThatAlsoFailsIsReportedWithBothErrors) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  FaultHook fault(CommitStep::WriteChat, CommitFault::Fail, CommitStep::RollbackRemotes, CommitFault::Fail);
  const auto result = joint_save(dir.path(), kNew);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "写入 chat-focus.json 失败（configuration I/O error: injected fault），且回滚 remotes.json 也失败"
            "（configuration I/O error: injected fault）");
  EXPECT_EQ(read_pair(dir.path()), (Pair{kNew.library, kOld.chat}));
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

// A real failure: "chat-focus.json" links into a synced folder that is not there (a volume not mounted), so
// its write fails once "remotes.json" is written.
void link_chat_focus_into_a_missing_folder(const std::filesystem::path& dir) {
  std::filesystem::create_symlink("../unmounted/chat-focus.json", dir / kChatFocusFile);
}

TEST(CommitJournal, UnwritableChatFocusRestoresPreviousLibraryByteForByte) {
  ScratchDir dir;
  const std::string previous = std::string("{\n  \"version\": 2\n} \xe5\xae\xa2", 22);
  test::write_bytes(dir / kRemotesFile, previous);
  link_chat_focus_into_a_missing_folder(dir.path());
  auto lock = acquire_commit_lock(dir.path());
  const auto result = commit_library_and_chat_focus(dir.path(), "new library", std::string_view("new chat"));
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error().text,
      "写入 chat-focus.json 失败（已回滚 remotes.json）：configuration I/O error: " + errno_text(ENOENT));
  EXPECT_EQ(test::read_bytes(dir / kRemotesFile), previous);
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

TEST(CommitJournal, UnwritableChatFocusRemovesLibraryThatDidNotExist) {
  ScratchDir dir;
  link_chat_focus_into_a_missing_folder(dir.path());
  auto lock = acquire_commit_lock(dir.path());
  const auto result = commit_library_and_chat_focus(dir.path(), "new library", std::string_view("new chat"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(std::filesystem::exists(dir / kRemotesFile));
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

TEST(CommitJournal, WithoutChatFocusOnlyTheLibraryIsWrittenWithoutJournal) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  std::vector<CommitStep> steps;
  static std::vector<CommitStep>* seen = nullptr;
  seen = &steps;
  set_commit_fault_hook([](CommitStep step) {
    seen->push_back(step);
    return CommitFault::None;
  });
  auto lock = acquire_commit_lock(dir.path());
  const auto result = commit_library_and_chat_focus(dir.path(), "new library", std::nullopt);
  set_commit_fault_hook(nullptr);
  ASSERT_TRUE(result);
  EXPECT_EQ(steps, std::vector<CommitStep>{CommitStep::WriteRemotes});
  EXPECT_EQ(read_pair(dir.path()), (Pair{"new library", "old chat"}));
}

TEST(CommitJournal, JournalIsOwnerOnlyWhileItExists) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(0);
  unsigned mode = 0;
  {
    FaultHook fault(CommitStep::WriteRemotes, CommitFault::ExitBefore);
    mode = static_cast<unsigned>(test::run_in_fork([&] { return joint_save(dir.path(), kNew) ? 0 : 1; }));
  }
  ::umask(old_mask);
  ASSERT_EQ(mode, static_cast<unsigned>(kCommitFaultExitStatus));
  EXPECT_EQ(test::file_mode(dir / kCommitJournalFile), 0600u);
  // It names, for each file, the revision the commit replaces and the one it writes.
  const auto journal = nlohmann::json::parse(test::read_bytes(dir / kCommitJournalFile).value());
  EXPECT_EQ(journal,
            (nlohmann::json{{"v", 2},
                            {"remotes.json", {{"from", "missing"}, {"to", sha256_hex(*kNew.library)}}},
                            {"chat-focus.json", {{"from", "missing"}, {"to", sha256_hex(*kNew.chat)}}}}));
  EXPECT_EQ(test::read_bytes(dir / kRemotesPendingFile), kNew.library);
  EXPECT_EQ(test::read_bytes(dir / kChatFocusPendingFile), kNew.chat);
}

// The commit, and the replay that completes a crashed one, keep the files' permission bits.
TEST(CommitJournal, CommitAndReplayKeepThePermissionBitsOfBothFiles) {
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "replayed" : "committed");
    ScratchDir dir;
    put_pair(dir.path(), kOld);
    ASSERT_EQ(::chmod((dir / kRemotesFile).c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir / kChatFocusFile).c_str(), 0640), 0);
    if (crash) {
      const int crashed = test::run_in_fork([&] {
        FaultHook hook_at(CommitStep::WriteRemotes, CommitFault::ExitBefore);
        return joint_save(dir.path(), kNew) ? 0 : 1;
      });
      ASSERT_EQ(crashed, kCommitFaultExitStatus);
      EXPECT_EQ(load_pair(dir.path()), kNew);
    } else {
      ASSERT_TRUE(joint_save(dir.path(), kNew));
      EXPECT_EQ(read_pair(dir.path()), kNew);
    }
    EXPECT_EQ(test::file_mode(dir / kRemotesFile), 0444u);
    EXPECT_EQ(test::file_mode(dir / kChatFocusFile), 0640u);
  }
}

// ---- another program's edit after a crash ----------------------------------------------------------------

// A commit stopped at any of its renames, then another program (an editor, a sync tool) writes one of the
// two files, then anything touches the store: the edit stays. The replay completes a file only while it
// holds what the commit replaces or what it writes; otherwise the whole commit is dropped.
TEST(CommitJournal, ACommitCompletedAfterACrashNeverWritesOverAnEditMadeSince) {
  using S = CommitStep;
  using F = CommitFault;
  const std::string edit = "an editor's bytes";
  struct Stop {
    CommitStep step;
    CommitFault fault;
  };
  const Stop stops[] = {{S::WriteRemotesPending, F::ExitBeforeRename},
                        {S::WriteChatPending, F::ExitBeforeRename},
                        {S::WriteJournal, F::ExitBeforeRename},
                        {S::WriteRemotes, F::ExitBeforeRename},
                        {S::WriteRemotes, F::ExitAfter},
                        {S::WriteChat, F::ExitBeforeRename}};
  for (const Stop& stop : stops) {
    for (const char* edited : {kRemotesFile, kChatFocusFile}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(stop.step)) + "/" +
                   std::to_string(static_cast<int>(stop.fault)) + ", edited: " + edited);
      ScratchDir dir;
      put_pair(dir.path(), kOld);
      const int crashed = test::run_in_fork([&] {
        FaultHook hook_at(stop.step, stop.fault);
        return joint_save(dir.path(), kNew) ? 0 : 1;
      });
      ASSERT_EQ(crashed, kCommitFaultExitStatus);
      const bool library_written = stop.step == S::WriteChat || stop.fault == F::ExitAfter;
      test::write_bytes(dir / edited, edit);

      // Any access: a read lock completes or drops what the crash left.
      const Pair after = load_pair(dir.path());
      if (edited == std::string(kRemotesFile)) {
        EXPECT_EQ(after, (Pair{edit, kOld.chat}));
      } else {
        EXPECT_EQ(after, (Pair{library_written ? kNew.library : kOld.library, edit}));
      }
      EXPECT_FALSE(std::filesystem::exists(dir / kCommitJournalFile));
    }
  }
}

// A journal of the first form names nothing, so its commit is completed whatever the files hold, as
// before: a directory left by an older version is finished as that version would have.
TEST(CommitJournal, AJournalOfTheFirstFormIsCompletedAsBefore) {
  ScratchDir dir;
  put_pair(dir.path(), Pair{"edited since", "old chat"});
  test::write_bytes(dir / kCommitJournalFile, "{\"v\":1}");
  test::write_bytes(dir / kRemotesPendingFile, *kNew.library);
  test::write_bytes(dir / kChatFocusPendingFile, *kNew.chat);
  EXPECT_EQ(load_pair(dir.path()), kNew);
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

// A pending copy whose bytes are not the ones the journal names is no part of that commit.
TEST(CommitJournal, APendingCopyTheJournalDoesNotDescribeDropsTheCommit) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  const int crashed = test::run_in_fork([&] {
    FaultHook hook_at(CommitStep::WriteRemotes, CommitFault::ExitBefore);
    return joint_save(dir.path(), kNew) ? 0 : 1;
  });
  ASSERT_EQ(crashed, kCommitFaultExitStatus);
  test::write_bytes(dir / kChatFocusPendingFile, "something else");
  EXPECT_EQ(load_pair(dir.path()), kOld);
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

// ---- replay edge cases -----------------------------------------------------------------------------------

TEST(CommitJournal, JournalWithoutPendingCopiesIsSimplyRemoved) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  ASSERT_TRUE(replay_commit_journal(dir.path()));
  EXPECT_EQ(read_pair(dir.path()), kOld);
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

TEST(CommitJournal, JournalWithOnlyLibraryPendingReplacesOnlyTheLibrary) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  test::write_bytes(dir / kRemotesPendingFile, "new library");
  ASSERT_TRUE(replay_commit_journal(dir.path()));
  EXPECT_EQ(read_pair(dir.path()), (Pair{"new library", "old chat"}));
  EXPECT_FALSE(has_commit_leftovers(dir.path()));
}

TEST(CommitJournal, PendingCopiesWithoutJournalAreNeverCopied) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  test::write_bytes(dir / kRemotesPendingFile, "stale library");
  test::write_bytes(dir / kChatFocusPendingFile, "stale chat");
  ASSERT_TRUE(replay_commit_journal(dir.path()));
  EXPECT_EQ(load_pair(dir.path()), kOld);
  EXPECT_TRUE(std::filesystem::exists(dir / kRemotesPendingFile));
}

TEST(CommitJournal, UnreadablePendingCopyFailsReplayAndKeepsJournalUntilFixed) {
  ScratchDir dir;
  put_pair(dir.path(), kOld);
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  test::write_bytes(dir / kRemotesPendingFile, "new library");
  std::filesystem::create_directory(dir / kChatFocusPendingFile);
  const auto first = replay_commit_journal(dir.path());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().text, errno_text(EISDIR));
  EXPECT_TRUE(std::filesystem::exists(dir / kCommitJournalFile));
  // A save replays first and returns the replay's error, writing nothing of its own; the replay reads
  // both pending copies before it writes either, so neither file changed.
  const auto save = save_library_bytes_checked(dir.path(), "other", std::nullopt);
  ASSERT_FALSE(save);
  EXPECT_EQ(read_pair(dir.path()), kOld);

  std::filesystem::remove(dir / kChatFocusPendingFile);
  test::write_bytes(dir / kChatFocusPendingFile, "new chat");
  ASSERT_TRUE(replay_commit_journal(dir.path()));
  EXPECT_EQ(read_pair(dir.path()), kNew);
}

TEST(CommitJournal, RemoveCommitFile) {
  ScratchDir dir;
  EXPECT_TRUE(remove_commit_file(dir / "gone"));
  test::write_bytes(dir / "f", "x");
  EXPECT_TRUE(remove_commit_file(dir / "f"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  std::filesystem::create_directories(dir / "d");
  const auto failed = remove_commit_file(dir / "d");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(failed.error().text, "无法清理配置事务文件 " + (dir / "d").string() + "：" + errno_text(EISDIR));
}

}  // namespace
}  // namespace zx
