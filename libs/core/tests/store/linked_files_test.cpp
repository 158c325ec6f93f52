// A user who keeps the configuration in a dotfiles or synced folder links it into the configuration
// directory ("remotes.json -> ../dotfiles/remotes.json"). Every write of the store goes through the link:
// the link stays, the file it names gets the new bytes and keeps its permission bits, and nothing is left
// beside either. The store's own files (journal, pending copies) are never written through a link.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errno_text.hpp"
#include "library_fixtures.hpp"
#include "store/atomic_file.hpp"
#include "store/checked_save.hpp"
#include "store/commit_fault.hpp"
#include "store/commit_journal.hpp"
#include "store/config_files.hpp"
#include "store/config_lock.hpp"
#include "store/config_store.hpp"
#include "store/revision.hpp"
#include "store_test_support.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kOldLibrary = "old library";
const std::string kOldChat = "old chat";
const std::string kNewChat = "new chat";

RemoteLibrary new_library() {
  return test::make_library(1);
}
std::string new_library_bytes() {
  return serialize_library(new_library(), std::nullopt).value();
}

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// What a crashed or half-done write could leave: temporary files, pending copies, a journal.
std::vector<std::string> strays(const fs::path& dir) {
  std::vector<std::string> found;
  if (!fs::exists(dir)) return found;
  for (const auto& name : test::list_dir(dir)) {
    if (name.find(".tmp-") != std::string::npos || name.ends_with(".pending") || name == kCommitJournalFile) {
      found.push_back(name);
    }
  }
  return found;
}

// config/ holds the links, dotfiles/ the files they name; links/ an intermediate hop.
class LinkedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_mask_ = ::umask(022);
    fs::create_directories(config());
    fs::create_directories(dotfiles());
    fs::create_directories(root_ / "links");
  }
  void TearDown() override {
    set_commit_fault_hook(nullptr);
    ::umask(old_mask_);
  }
  fs::path config() const { return root_ / "config"; }
  fs::path dotfiles() const { return root_ / "dotfiles"; }

  // Places "old" content with the given mode at `target` (nothing when no content).
  static void put(const fs::path& target, const std::optional<std::string>& content, mode_t mode) {
    if (!content) return;
    test::write_bytes(target, *content);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
  }

  ScratchDir root_;
  mode_t old_mask_ = 0;
};

// How "remotes.json" reaches dotfiles/remotes.json.
struct Layout {
  const char* name;
  std::function<void(const fs::path& root)> make;
};

std::vector<Layout> layouts() {
  return {
      {"relative link",
       [](const fs::path& root) {
         fs::create_symlink("../dotfiles/remotes.json", root / "config" / kRemotesFile);
       }},
      {"chain of two relative links",
       [](const fs::path& root) {
         fs::create_symlink("../links/remotes.json", root / "config" / kRemotesFile);
         fs::create_symlink("../dotfiles/remotes.json", root / "links" / "remotes.json");
       }},
      {"absolute link",
       [](const fs::path& root) {
         fs::create_symlink(root / "dotfiles" / "remotes.json", root / "config" / kRemotesFile);
       }},
  };
}

// The installed hook answers `g_fault` at `g_step`.
CommitStep g_step;
CommitFault g_fault;
CommitFault hook(CommitStep step) {
  return step == g_step ? g_fault : CommitFault::None;
}
void install_fault(CommitStep step, CommitFault fault) {
  g_step = step;
  g_fault = fault;
  set_commit_fault_hook(hook);
}

// A two-file commit of "new library" and kNewChat in a child process that stops once its journal and
// pending copies are in place, before "remotes.json" is written; gives the child's exit status.
int commit_stopped_before_remotes(const fs::path& config) {
  return test::run_in_fork([&] {
    install_fault(CommitStep::WriteRemotes, CommitFault::ExitBefore);
    return save_library_bytes_and_chat_focus_checked(config, "new library", std::string_view(kNewChat),
                                                     std::nullopt, std::nullopt)
               ? 0
               : 1;
  });
}

// One way the store writes "remotes.json" and "chat-focus.json", started from the revisions read before.
struct Writer {
  const char* name;
  std::function<std::expected<void, ConfigStoreError>(const fs::path& config, const std::string& library_rev,
                                                      const std::string& chat_rev)>
      run;
  bool library_new;  // afterwards the library target holds the new bytes (else what it held before)
  bool chat_new;
  bool fails;
};

std::vector<Writer> writers() {
  using Result = std::expected<void, ConfigStoreError>;
  const auto joint = [](const fs::path& config, const std::string& library_rev,
                        const std::string& chat_rev) -> Result {
    auto saved = save_library_and_chat_focus_checked(config, new_library(), std::nullopt,
                                                     std::string_view(kNewChat), library_rev, chat_rev);
    if (!saved) return std::unexpected(saved.error());
    return {};
  };
  return {
      {"write_file_atomic through links",
       [](const fs::path& config, const std::string&, const std::string&) -> Result {
         AtomicWriteOptions options;
         options.links = LinkHandling::WriteThrough;
         return write_file_atomic(config / kRemotesFile, new_library_bytes(), options);
       },
       true, false, false},
      {"save_library_checked",
       [](const fs::path& config, const std::string& library_rev, const std::string&) -> Result {
         auto saved = save_library_checked(config, new_library(), std::nullopt, library_rev);
         if (!saved) return std::unexpected(saved.error());
         EXPECT_EQ(*saved, sha256_hex(new_library_bytes()));
         return {};
       },
       true, false, false},
      {"save_chat_focus_checked",
       [](const fs::path& config, const std::string& library_rev, const std::string& chat_rev) -> Result {
         auto saved = save_chat_focus_checked(config, kNewChat, chat_rev, library_rev);
         if (!saved) return std::unexpected(saved.error());
         return {};
       },
       false, true, false},
      {"two-file commit", joint, true, true, false},
      {"journal replay after a crash between the steps",
       [joint](const fs::path& config, const std::string& library_rev,
               const std::string& chat_rev) -> Result {
         const int crashed = test::run_in_fork([&] {
           install_fault(CommitStep::WriteRemotes, CommitFault::ExitBefore);
           return joint(config, library_rev, chat_rev) ? 0 : 1;
         });
         EXPECT_EQ(crashed, kCommitFaultExitStatus);
         EXPECT_TRUE(fs::exists(config / kCommitJournalFile));
         auto lock = acquire_read_lock(config);  // completes the commit
         if (!lock) return std::unexpected(lock.error());
         return {};
       },
       true, true, false},
      {"rollback after a failed chat-focus write",
       [joint](const fs::path& config, const std::string& library_rev,
               const std::string& chat_rev) -> Result {
         install_fault(CommitStep::WriteChat, CommitFault::Fail);
         auto result = joint(config, library_rev, chat_rev);
         set_commit_fault_hook(nullptr);
         return result;
       },
       false, false, true},
  };
}

TEST_F(LinkedFilesTest, EveryWriterWritesThroughTheLinkAndKeepsTheTargetsMode) {
  // The library target holds an owner-only file, or nothing yet (a dangling link).
  for (const bool dangling : {false, true}) {
    for (const Layout& layout : layouts()) {
      for (const Writer& writer : writers()) {
        SCOPED_TRACE(std::string(writer.name) + " / " + layout.name + (dangling ? " / dangling" : ""));
        for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove_all(entry.path());
        fs::create_directories(config());
        fs::create_directories(dotfiles());
        fs::create_directories(root_ / "links");
        layout.make(root_.path());
        const std::optional<std::string> old_library =
            dangling ? std::nullopt : std::optional<std::string>(kOldLibrary);
        put(dotfiles() / "remotes.json", old_library, 0600);
        put(dotfiles() / "chat-focus.json", kOldChat, 0600);
        fs::create_symlink("../dotfiles/chat-focus.json", config() / kChatFocusFile);
        const fs::path library_link_text = fs::read_symlink(config() / kRemotesFile);

        // Revisions are read through the links.
        const std::string library_rev = remotes_revision(config()).value();
        const std::string chat_rev = chat_focus_revision(config()).value();
        EXPECT_EQ(library_rev, dangling ? std::string(kMissingRevision) : sha256_hex(kOldLibrary));
        EXPECT_EQ(chat_rev, sha256_hex(kOldChat));

        const auto result = writer.run(config(), library_rev, chat_rev);
        EXPECT_EQ(result.has_value(), !writer.fails) << (result ? "" : result.error().display());

        EXPECT_TRUE(is_link(config() / kRemotesFile));
        if (is_link(config() / kRemotesFile)) {
          EXPECT_EQ(fs::read_symlink(config() / kRemotesFile), library_link_text);
        }
        EXPECT_TRUE(is_link(config() / kChatFocusFile));
        const std::optional<std::string> library_after =
            writer.library_new ? std::optional<std::string>(new_library_bytes()) : old_library;
        EXPECT_EQ(test::read_bytes(dotfiles() / "remotes.json"), library_after);
        if (library_after) {
          // The mode of the file replaced, or 0666 less the creation mask for a new one.
          EXPECT_EQ(test::file_mode(dotfiles() / "remotes.json"), dangling ? 0644u : 0600u);
        }
        EXPECT_EQ(test::read_bytes(dotfiles() / "chat-focus.json"), writer.chat_new ? kNewChat : kOldChat);
        EXPECT_EQ(test::file_mode(dotfiles() / "chat-focus.json"), 0600u);
        EXPECT_EQ(remotes_revision(config()).value(),
                  library_after ? sha256_hex(*library_after) : std::string(kMissingRevision));

        EXPECT_EQ(strays(config()), std::vector<std::string>{});
        EXPECT_EQ(strays(dotfiles()), std::vector<std::string>{});
        EXPECT_EQ(strays(root_ / "links"), std::vector<std::string>{});
      }
    }
  }
}

// A link that leads back to itself is an io error; nothing is written and the links stay.
TEST_F(LinkedFilesTest, ALinkLoopIsAnIoErrorAndNothingIsWritten) {
  using Result = std::expected<void, ConfigStoreError>;
  struct Case {
    const char* name;
    std::function<Result(const fs::path&)> run;
    bool unfinished_commit = false;  // a journal with both pending copies is there first
  };
  const Case cases[] = {
      {"write_file_atomic through links",
       [](const fs::path& config) {
         AtomicWriteOptions options;
         options.links = LinkHandling::WriteThrough;
         return write_file_atomic(config / kRemotesFile, "new", options);
       }},
      {"save_library_checked",
       [](const fs::path& config) -> Result {
         auto saved = save_library_checked(config, new_library(), std::nullopt, std::nullopt);
         if (!saved) return std::unexpected(saved.error());
         return {};
       }},
      {"save_chat_focus_checked",
       [](const fs::path& config) -> Result {
         auto saved = save_chat_focus_checked(config, "new chat", std::nullopt, std::nullopt);
         if (!saved) return std::unexpected(saved.error());
         return {};
       }},
      {"two-file commit",
       [](const fs::path& config) -> Result {
         auto saved = save_library_and_chat_focus_checked(
             config, new_library(), std::nullopt, std::string_view("new chat"), std::nullopt, std::nullopt);
         if (!saved) return std::unexpected(saved.error());
         return {};
       }},
      {"journal replay",
       [](const fs::path& config) -> Result {
         auto lock = acquire_commit_lock(config);
         EXPECT_TRUE(lock);
         return replay_commit_journal(config);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config());
    fs::create_directories(config());
    for (const char* file : {kRemotesFile, kChatFocusFile}) {
      const std::string name(file);
      fs::create_symlink(name + ".b", config() / name);
      fs::create_symlink(name, config() / (name + ".b"));
    }
    if (c.unfinished_commit) {
      test::write_bytes(config() / kCommitJournalFile, kCommitJournalContent);
      test::write_bytes(config() / kRemotesPendingFile, "new");
      test::write_bytes(config() / kChatFocusPendingFile, "new chat");
    }
    const auto before = test::list_dir(config());

    const auto result = c.run(config());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ConfigStoreError::Kind::Io);
    EXPECT_NE(result.error().text.find(errno_text(ELOOP)), std::string::npos) << result.error().text;

    for (const char* file : {kRemotesFile, kChatFocusFile}) {
      EXPECT_TRUE(is_link(config() / file)) << file;
      EXPECT_TRUE(is_link(config() / (std::string(file) + ".b"))) << file;
    }
    auto after = test::list_dir(config());
    after.erase(kCommitLockFile);
    auto expected = before;
    expected.erase(kCommitLockFile);
    EXPECT_EQ(after, expected);
  }
}

// The temporary file is made beside the linked file, named after it, so that the rename stays in one folder.
TEST_F(LinkedFilesTest, TheTemporaryFileSitsBesideTheLinkedFile) {
  fs::create_symlink("../dotfiles/zentravox-library.json", config() / kRemotesFile);
  std::set<std::string> in_config;
  std::set<std::string> in_dotfiles;
  AtomicWriteOptions options;
  options.links = LinkHandling::WriteThrough;
  options.before_rename = [&] {
    in_config = test::list_dir(config());
    in_dotfiles = test::list_dir(dotfiles());
  };
  ASSERT_TRUE(write_file_atomic(config() / kRemotesFile, "new", options));
  EXPECT_EQ(in_config, std::set<std::string>{kRemotesFile});
  ASSERT_EQ(in_dotfiles.size(), 1u);
  const std::string temp = *in_dotfiles.begin();
  EXPECT_EQ(temp.rfind("zentravox-library.json.tmp-", 0), 0u) << temp;
  EXPECT_EQ(temp.size(), std::string("zentravox-library.json.tmp-").size() + 32) << temp;
  EXPECT_EQ(test::read_bytes(dotfiles() / "zentravox-library.json"), "new");
  EXPECT_EQ(resolve_write_target(config() / kRemotesFile).value(),
            config() / "../dotfiles/zentravox-library.json");
}

// A link into a folder that is not there (a synced folder on a volume not mounted) is an io error: the
// folder is not made in its place.
TEST_F(LinkedFilesTest, ALinkIntoAMissingFolderIsAnIoError) {
  fs::create_symlink("../unmounted/sync/remotes.json", config() / kRemotesFile);
  const auto saved = save_library_checked(config(), new_library(), std::nullopt, std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), ConfigStoreError::io(errno_text(ENOENT)));
  EXPECT_FALSE(fs::exists(root_ / "unmounted"));
  EXPECT_TRUE(is_link(config() / kRemotesFile));
}

// The pending copies are the store's own: a link left in their place is replaced by the file, and what it
// names is left alone. (A linked journal is never read: the replay refuses it.)
TEST_F(LinkedFilesTest, ThePendingCopiesAreNeverWrittenThroughALink) {
  for (const char* file : {kRemotesPendingFile, kChatFocusPendingFile}) {
    put(dotfiles() / file, "elsewhere", 0644);
    fs::create_symlink(dotfiles() / file, config() / file);
  }
  test::write_bytes(config() / kRemotesFile, kOldLibrary);
  ASSERT_EQ(commit_stopped_before_remotes(config()), kCommitFaultExitStatus);
  for (const char* file : {kCommitJournalFile, kRemotesPendingFile, kChatFocusPendingFile}) {
    EXPECT_FALSE(is_link(config() / file)) << file;
    EXPECT_TRUE(fs::exists(config() / file)) << file;
  }
  for (const char* file : {kRemotesPendingFile, kChatFocusPendingFile}) {
    EXPECT_EQ(test::read_bytes(dotfiles() / file), "elsewhere") << file;
  }
  ASSERT_TRUE(acquire_read_lock(config()));
  EXPECT_EQ(test::read_bytes(config() / kRemotesFile), "new library");
  EXPECT_EQ(test::read_bytes(config() / kChatFocusFile), kNewChat);
}

// While a two-file commit runs, its pending copies hold the new content of "remotes.json" and
// "chat-focus.json": they get the modes of those files (of what a link names), and are plain files.
TEST_F(LinkedFilesTest, PendingCopiesTakeTheModesOfTheirTargets) {
  struct Case {
    const char* name;
    bool library_linked;
    mode_t library_mode;
    mode_t chat_mode;
  };
  const Case cases[] = {
      {"owner-only library", false, 0600, 0600},
      {"group-readable chat focus", false, 0600, 0640},
      {"linked owner-only library", true, 0600, 0644},
      {"read-only library", false, 0444, 0600},
  };
  ::umask(0);  // a new file would get 0666
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config());
    fs::remove_all(dotfiles());
    fs::create_directories(config());
    fs::create_directories(dotfiles());
    const fs::path library_file = c.library_linked ? dotfiles() / "remotes.json" : config() / kRemotesFile;
    put(library_file, kOldLibrary, c.library_mode);
    if (c.library_linked) fs::create_symlink("../dotfiles/remotes.json", config() / kRemotesFile);
    put(config() / kChatFocusFile, kOldChat, c.chat_mode);

    ASSERT_EQ(commit_stopped_before_remotes(config()), kCommitFaultExitStatus);
    EXPECT_FALSE(is_link(config() / kRemotesPendingFile));
    EXPECT_EQ(test::file_mode(config() / kRemotesPendingFile), c.library_mode);
    EXPECT_EQ(test::file_mode(config() / kChatFocusPendingFile), c.chat_mode);

    // The replay completes the commit and the files keep their modes.
    ASSERT_TRUE(acquire_read_lock(config()));
    EXPECT_EQ(test::read_bytes(library_file), "new library");
    EXPECT_EQ(test::file_mode(library_file), c.library_mode);
    EXPECT_EQ(test::file_mode(config() / kChatFocusFile), c.chat_mode);
    EXPECT_EQ(c.library_linked, is_link(config() / kRemotesFile));
  }
}

// A write killed between its temporary file and the rename leaves that file beside what the link names:
// in a dotfiles or synced folder, a full copy of the library that nothing would ever remove. The clean-up
// the next writer runs under the lock looks there too. Killed at each rename of a two-file commit in turn.
TEST_F(LinkedFilesTest, AWriteKilledThroughALinkLeavesNoTemporaryFileForTheNextWriter) {
  const CommitStep steps[] = {CommitStep::WriteRemotesPending, CommitStep::WriteChatPending,
                              CommitStep::WriteJournal, CommitStep::WriteRemotes, CommitStep::WriteChat};
  for (const CommitStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    for (const auto& entry : fs::directory_iterator(root_.path())) fs::remove_all(entry.path());
    fs::create_directories(config());
    fs::create_directories(dotfiles());
    put(dotfiles() / "remotes.json", kOldLibrary, 0600);
    put(dotfiles() / "chat-focus.json", kOldChat, 0600);
    fs::create_symlink("../dotfiles/remotes.json", config() / kRemotesFile);
    fs::create_symlink("../dotfiles/chat-focus.json", config() / kChatFocusFile);
    // Another file of the folder, which only looks like a leftover of ours by its start, stays.
    put(dotfiles() / "remotes.json.tmp-notours", "theirs", 0644);

    const int crashed = test::run_in_fork([&] {
      install_fault(step, CommitFault::ExitBeforeRename);
      return save_library_bytes_and_chat_focus_checked(config(), new_library_bytes(),
                                                       std::string_view(kNewChat), std::nullopt, std::nullopt)
                 ? 0
                 : 1;
    });
    ASSERT_EQ(crashed, kCommitFaultExitStatus);
    const auto temporary_files = [&] {
      std::vector<std::string> found;
      for (const fs::path& folder : {config(), dotfiles()}) {
        for (const std::string& name : test::list_dir(folder)) {
          if (name.find(".tmp-") != std::string::npos && name != "remotes.json.tmp-notours")
            found.push_back(name);
        }
      }
      return found;
    };
    ASSERT_EQ(temporary_files().size(), 1u) << "the crash left no temporary file to clean up";

    // The next writer (here a chat-focus save) cleans up under the lock, beside the linked files too.
    ASSERT_TRUE(save_chat_focus_checked(config(), kNewChat, std::nullopt, std::nullopt));
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(dotfiles() / "remotes.json.tmp-notours"));
    EXPECT_TRUE(is_link(config() / kRemotesFile));
    EXPECT_TRUE(is_link(config() / kChatFocusFile));
  }
}

}  // namespace
}  // namespace zx
