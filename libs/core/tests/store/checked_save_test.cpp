/*
 * Checks the revision-guarded saves of remotes.json and chat-focus.json in a config directory. A
 * revision is the SHA-256 hex digest of a file's bytes, or "missing" while the file does not
 * exist. Each checked save compares the caller's expected revision with the file on disk. On a
 * mismatch it refuses with a conflict error and leaves the file untouched; otherwise it writes the
 * file and returns the new revision, and an expected revision of nullopt skips the check. The last
 * two tests commit while holding the commit lock: the platform's key rules are enforced there, and
 * an interrupted earlier commit is finished first.
 */
#include "store/config_store.hpp"

#include "library_fixtures.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::make_library;
using test::ScratchDir;

// The chat-focus text of a load, "<absent>" or "<error>" when there is none.
std::string chat_of(const LoadedConfig& loaded) {
  // An empty outer value reads as "<error>" and an empty inner value as "<absent>", so each
  // outcome can be compared as one string.
  if (!loaded.chat_focus_text) return "<error>";
  return loaded.chat_focus_text->value_or("<absent>");
}

// These are the expected error texts for a library conflict in a library save, the same conflict
// as worded for a chat-focus save, and a chat-focus conflict.
const std::string kLibraryConflict =
    "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";
const std::string kLibraryConflictForChat =
    "主配置文件已被其他进程（如命令行工具）修改，请刷新后再保存聊天输入框设置以避免状态不一致";
const std::string kChatConflict = "聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改";

std::string tool_sha256(const std::filesystem::path& path) {
  // sha256sum prints the 64-character hex digest followed by the file name, so the prefix checks
  // the store's revision against a separate tool.
  return test::run_output({"/usr/bin/sha256sum", path.string()}).substr(0, 64);
}

TEST(CheckedSave, MissingRevisionOnlyPassesWhileTheFileDoesNotExist) {
  ScratchDir dir;
  const auto config = dir / "config";  // created by the save
  // With no remotes.json the revision is the word "missing", which a caller passes as the expected
  // revision of a first save.
  EXPECT_EQ(remotes_revision(config), "missing");
  const auto first = save_library_checked(config, make_library(1), "darwin", std::string("missing"));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, tool_sha256(config / "remotes.json"));
  const auto bytes = test::read_bytes(config / "remotes.json");

  // The file now exists, so "missing" no longer matches; the second save is a conflict and the
  // first save's bytes stay.
  const auto second = save_library_checked(config, make_library(2), "darwin", std::string("missing"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), ConfigStoreError::conflict(kLibraryConflict));
  EXPECT_EQ(test::read_bytes(config / "remotes.json"), bytes);
}

TEST(CheckedSave, StaleRevisionIsRefusedAndTheFileIsUntouched) {
  ScratchDir dir;
  const auto base = save_library_checked(dir.path(), make_library(1), "darwin", std::nullopt);
  ASSERT_TRUE(base);
  // Another process (the command-line client) changes the file.
  const auto external = save_library_checked(dir.path(), make_library(2), "darwin", *base);
  ASSERT_TRUE(external);
  // The inode is recorded before the stale save so that a rename-based rewrite, even with equal
  // bytes, would show as a change.
  struct stat before {};
  ::stat((dir / "remotes.json").c_str(), &before);
  const auto bytes = test::read_bytes(dir / "remotes.json");

  const auto stale = save_library_checked(dir.path(), make_library(3), "darwin", *base);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(), kLibraryConflict);
  struct stat after {};
  ::stat((dir / "remotes.json").c_str(), &after);
  EXPECT_EQ(test::read_bytes(dir / "remotes.json"), bytes);
  EXPECT_EQ(before.st_ino, after.st_ino);  // not even rewritten with the same bytes
  // After the refusal the on-disk revision is still the external one, which the next save must
  // pass.
  EXPECT_EQ(remotes_revision(dir.path()), *external);

  const auto fresh = save_library_checked(dir.path(), make_library(3), "darwin", *external);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, tool_sha256(dir / "remotes.json"));
}

TEST(CheckedSave, WithoutExpectedRevisionThereIsNoConflict) {
  ScratchDir dir;
  test::write_bytes(dir / "remotes.json", "anything at all");
  // With nullopt the existing bytes are overwritten whatever they hold, and the joint save checks
  // neither file.
  ASSERT_TRUE(save_library_checked(dir.path(), make_library(1), "darwin", std::nullopt));
  ASSERT_TRUE(save_library_and_chat_focus_checked(dir.path(), make_library(1), "darwin", "{}", std::nullopt,
                                                  std::nullopt));
}

TEST(CheckedSave, ChatFocusSaveChecksBothRevisions) {
  ScratchDir dir;
  const auto library = save_library_checked(dir.path(), make_library(1), "darwin", std::nullopt);
  ASSERT_TRUE(library);
  // The chat file is new, so its expected revision is "missing". The library revision is checked
  // too, even though only chat-focus.json is written.
  const auto chat =
      save_chat_focus_checked(dir.path(), "{\"enabled\":true}", std::string("missing"), *library);
  ASSERT_TRUE(chat) << chat.error().display();
  EXPECT_EQ(*chat, tool_sha256(dir / "chat-focus.json"));

  // A wrong library revision alone refuses the chat save with the chat-worded library message, and
  // a wrong chat revision alone gives the chat conflict; neither refusal changes chat-focus.json.
  const auto stale_library = save_chat_focus_checked(dir.path(), "{}", *chat, std::string(64, '0'));
  ASSERT_FALSE(stale_library);
  EXPECT_EQ(stale_library.error().text, kLibraryConflictForChat);
  const auto stale_chat = save_chat_focus_checked(dir.path(), "{}", std::string("missing"), *library);
  ASSERT_FALSE(stale_chat);
  EXPECT_EQ(stale_chat.error().text, kChatConflict);
  EXPECT_EQ(test::read_bytes(dir / "chat-focus.json"), "{\"enabled\":true}");
}

TEST(CheckedSave, JointSaveAnswersBothRevisions) {
  ScratchDir dir;
  const auto saved = save_library_and_chat_focus_checked(dir.path(), make_library(2), "darwin", "{\"a\":1}",
                                                         std::string("missing"), std::string("missing"));
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(saved->library_revision, tool_sha256(dir / "remotes.json"));
  EXPECT_EQ(saved->chat_revision, tool_sha256(dir / "chat-focus.json"));

  // Passing nullopt as the chat text writes only the library, so no chat revision comes back.
  const auto library_only = save_library_and_chat_focus_checked(
      dir.path(), make_library(1), "darwin", std::nullopt, saved->library_revision, saved->chat_revision);
  ASSERT_TRUE(library_only);
  EXPECT_EQ(library_only->chat_revision, std::nullopt);

  // library_only rewrote remotes.json, so saved's library revision is stale and the save gets the
  // library conflict.
  const auto stale = save_library_and_chat_focus_checked(dir.path(), make_library(1), "darwin", "{}",
                                                         saved->library_revision, std::nullopt);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text, kLibraryConflict);
  // The library revision is current, so "missing" for an existing chat-focus.json gives the chat
  // conflict.
  const auto stale_chat = save_library_and_chat_focus_checked(
      dir.path(), make_library(1), "darwin", "{}", library_only->library_revision, std::string("missing"));
  ASSERT_FALSE(stale_chat);
  EXPECT_EQ(stale_chat.error().text, kChatConflict);
}

TEST(CheckedSave, CommitUnderTheCallersLockChecksWithThePlatform) {
  ScratchDir dir;
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_TRUE(lock);
  ASSERT_TRUE(replay_commit_journal(dir.path()));
  RemoteLibrary library = make_library(1);
  // For "darwin", print_screen is refused with the message below and no remotes.json is written,
  // while alt is accepted.
  library.remotes[0].voice.trigger_keys = {"print_screen"};
  const auto refused = commit_library_and_chat_focus(dir.path(), library, "darwin", std::string_view("{}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "macOS 不支持这个按键，请选择 F1–F20 或其他按键");
  EXPECT_FALSE(std::filesystem::exists(dir / "remotes.json"));
  library.remotes[0].voice.trigger_keys = {"alt"};
  ASSERT_TRUE(commit_library_and_chat_focus(dir.path(), library, "darwin", std::string_view("{}")));
  // The caller holds the lock, so it loads without taking another one.
  const LoadedConfig loaded = load_config_state_unlocked(dir.path());
  ASSERT_TRUE(loaded.library);
  EXPECT_EQ(*loaded.library, library);
  EXPECT_EQ(chat_of(loaded), "{}");
}

TEST(CheckedSave, CommitUnderTheCallersLockFinishesAnEarlierCommitFirst) {
  ScratchDir dir;
  auto lock = acquire_commit_lock(dir.path());
  ASSERT_TRUE(lock);
  // A pending chat-focus copy plus a journal is what a commit interrupted after writing its
  // journal leaves behind.
  test::write_bytes(dir / kChatFocusPendingFile, "from the interrupted commit");
  test::write_bytes(dir / kCommitJournalFile, kCommitJournalContent);
  // The commit passes no chat text, yet chat-focus.json ends up with the pending bytes, so the
  // earlier commit was replayed and its journal removed.
  ASSERT_TRUE(commit_library_and_chat_focus(dir.path(), make_library(1), "darwin", std::nullopt));
  EXPECT_EQ(test::read_bytes(dir / "chat-focus.json"), "from the interrupted commit");
  EXPECT_FALSE(std::filesystem::exists(dir / kCommitJournalFile));
}

}  // namespace
}  // namespace zx
