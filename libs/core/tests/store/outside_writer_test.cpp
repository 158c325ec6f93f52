// Editors and sync tools write "remotes.json" and "chat-focus.json" without taking the store's lock, at any
// moment, also while one of our writes is making its temporary file. Every store write therefore looks at
// the file it replaces once more right before the rename: another program's bytes that landed after the
// writer's check stay, and the write is a conflict its caller can tell by kind.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "library_fixtures.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_fault.hpp"
#include "store/config_files.hpp"
#include "store/config_store.hpp"
#include "store_test_support.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kOldChat = "{\"old\":true}";
const std::string kNewChat = "{\"new\":true}";
const std::string kEdited = "an editor's bytes";

// The outside write the seam makes: `g_file` gets `kEdited` the first time a write is about to replace it.
fs::path g_file;
bool g_landed = false;
void edit_once(const fs::path& replaced) {
  if (g_landed || replaced.filename() != g_file.filename()) return;
  g_landed = true;
  test::write_bytes(replaced, kEdited);
}

class OutsideWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_files(); }
  void TearDown() override { set_replace_seam(nullptr); }

  void edit_while_writing(const char* file) {
    g_file = dir_ / file;
    g_landed = false;
    set_replace_seam(edit_once);
  }

  std::optional<std::string> bytes(const char* file) const { return test::read_bytes(dir_ / file); }
  std::string revision(const char* file) const { return sha256_hex(*bytes(file)); }

  void reset_files() {
    test::write_bytes(dir_ / kRemotesFile, old_library_);
    test::write_bytes(dir_ / kChatFocusFile, kOldChat);
  }

  bool leftovers() const {
    for (const std::string& name : test::list_dir(dir_.path())) {
      if (name.find(".tmp-") != std::string::npos || name.ends_with(".pending") || name == kCommitJournalFile)
        return true;
    }
    return false;
  }

  ScratchDir dir_;
  std::string old_library_ = serialize_library(test::make_library(1), "darwin").value();
  RemoteLibrary new_library_ = test::make_library(2);
};

using Result = std::expected<void, ConfigStoreError>;

// Whether a save went through; what it gave back does not matter here.
template <class Saved>
Result outcome(const std::expected<Saved, ConfigStoreError>& saved) {
  if (!saved) return std::unexpected(saved.error());
  return {};
}

struct Writer {
  const char* name;
  Result (*run)(const fs::path& dir, const RemoteLibrary& library, const std::string& library_rev,
                const std::string& chat_rev);
  bool writes_library;
  bool writes_chat;
};

const Writer kWriters[] = {
    {"library save",
     [](const fs::path& dir, const RemoteLibrary& library, const std::string& library_rev,
        const std::string&) { return outcome(save_library_checked(dir, library, "darwin", library_rev)); },
     true, false},
    {"library save naming no revision",
     [](const fs::path& dir, const RemoteLibrary& library, const std::string&, const std::string&) {
       return outcome(save_library_checked(dir, library, "darwin", std::nullopt));
     },
     true, false},
    {"chat-focus save",
     [](const fs::path& dir, const RemoteLibrary&, const std::string& library_rev,
        const std::string& chat_rev) {
       return outcome(save_chat_focus_checked(dir, kNewChat, chat_rev, library_rev));
     },
     false, true},
    {"joint save",
     [](const fs::path& dir, const RemoteLibrary& library, const std::string& library_rev,
        const std::string& chat_rev) {
       return outcome(save_library_and_chat_focus_checked(dir, library, "darwin", std::string_view(kNewChat),
                                                          library_rev, chat_rev));
     },
     true, true},
    {"joint save naming no revisions",
     [](const fs::path& dir, const RemoteLibrary& library, const std::string&, const std::string&) {
       return outcome(save_library_and_chat_focus_checked(dir, library, "darwin", std::string_view(kNewChat),
                                                          std::nullopt, std::nullopt));
     },
     true, true},
    {"commit under the caller's lock (the command-line client)",
     [](const fs::path& dir, const RemoteLibrary& library, const std::string& library_rev,
        const std::string& chat_rev) -> Result {
       auto lock = acquire_commit_lock(dir);
       if (!lock) return std::unexpected(lock.error());
       return commit_library_and_chat_focus(dir, library, "darwin", std::string_view(kNewChat),
                                            CommitBase{library_rev, chat_rev});
     },
     true, true},
};

TEST_F(OutsideWriterTest, AnEditLandingBeforeTheRenameStaysAndTheWriteIsAConflict) {
  for (const Writer& writer : kWriters) {
    for (const char* edited : {kRemotesFile, kChatFocusFile}) {
      if (!(edited == kRemotesFile ? writer.writes_library : writer.writes_chat)) continue;
      SCOPED_TRACE(std::string(writer.name) + ", edited: " + edited);
      reset_files();
      const std::string library_rev = revision(kRemotesFile);
      const std::string chat_rev = revision(kChatFocusFile);
      edit_while_writing(edited);

      const Result result = writer.run(dir_.path(), new_library_, library_rev, chat_rev);
      set_replace_seam(nullptr);
      ASSERT_TRUE(g_landed);
      ASSERT_FALSE(result) << "the write replaced the editor's bytes";
      EXPECT_TRUE(result.error().is_conflict()) << result.error().display();

      // The editor's bytes stay; the other file is as before (a commit that wrote it rolls it back).
      EXPECT_EQ(bytes(edited), kEdited);
      if (edited != kRemotesFile) {
        EXPECT_EQ(bytes(kRemotesFile), old_library_);
      } else {
        EXPECT_EQ(bytes(kChatFocusFile), kOldChat);
      }
      EXPECT_FALSE(leftovers());
    }
  }
}

// The rollback of "remotes.json" after a failed "chat-focus.json" is a write like any other: an editor's
// bytes that landed on "remotes.json" after the commit wrote it are not rolled back over.
TEST_F(OutsideWriterTest, TheRollbackLeavesAnEditOfTheLibraryMadeSince) {
  static const fs::path* remotes = nullptr;
  const fs::path remotes_path = dir_ / kRemotesFile;
  remotes = &remotes_path;
  // The seam runs before each compared rename: "remotes.json" first, then "chat-focus.json", where the
  // editor rewrites both; the chat-focus write fails on its conflict and the rollback finds the edit.
  set_replace_seam([](const fs::path& replaced) {
    if (replaced.filename() != kChatFocusFile) return;
    test::write_bytes(*remotes, kEdited);
    test::write_bytes(replaced, kEdited);
  });
  const auto saved = save_library_and_chat_focus_checked(
      dir_.path(), new_library_, "darwin", std::string_view(kNewChat), std::nullopt, std::nullopt);
  set_replace_seam(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is_conflict()) << saved.error().display();
  EXPECT_EQ(bytes(kRemotesFile), kEdited);
  EXPECT_EQ(bytes(kChatFocusFile), kEdited);
  EXPECT_FALSE(leftovers());
}

// When the chat-focus file was edited meanwhile but the commit's own library cannot be rolled back, its
// library stays on disk: that is no conflict to retry on (the change would be made twice), but a failure.
TEST_F(OutsideWriterTest, AConflictWhoseRollbackFailedIsAFailure) {
  edit_while_writing(kChatFocusFile);
  set_commit_fault_hook([](CommitStep step) {
    return step == CommitStep::RollbackRemotes ? CommitFault::Fail : CommitFault::None;
  });
  const auto saved = save_library_and_chat_focus_checked(
      dir_.path(), new_library_, "darwin", std::string_view(kNewChat), std::nullopt, std::nullopt);
  set_commit_fault_hook(nullptr);
  set_replace_seam(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigStoreError::Kind::Io) << saved.error().display();
  EXPECT_EQ(bytes(kRemotesFile), serialize_library(new_library_, "darwin").value());
  EXPECT_EQ(bytes(kChatFocusFile), kEdited);
}

}  // namespace
}  // namespace zx
