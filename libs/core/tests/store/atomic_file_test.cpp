/*
 * Checks that write_file_atomic writes the bytes to a temporary file beside the target and renames
 * it over the target, so the target holds the new bytes and no temporary file is left in the
 * folder. The cases cover links at the output path, missing parent folders, and permission bits
 * set by the creation mask, the private flag or the file being replaced. They also show the
 * temporary name through the before_rename hook and check that failures come back as Io errors.
 * The fixture sets the creation mask to 022 for each test and restores the caller's mask
 * afterwards, so the expected modes do not depend on the environment.
 */
#include "store/atomic_file.hpp"
#include "base/errno_text.hpp"

#include "store_test_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

namespace zx {
namespace {

using test::ScratchDir;

class AtomicFileTest : public ::testing::Test {
 protected:
  // umask returns the previous mask, which is kept so TearDown can put it back; under 022 a plain
  // 0666 file comes out as 0644.
  void SetUp() override { old_mask_ = ::umask(022); }
  void TearDown() override { ::umask(old_mask_); }
  ScratchDir dir_;
  mode_t old_mask_ = 0;
};

TEST_F(AtomicFileTest, WritesReplacesAndLeavesNoTemporaryFile) {
  const auto target = dir_ / "remotes.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(test::read_bytes(target), "first");
  // The length constructor keeps the embedded NUL and the byte after it, so the eight bytes show
  // that the write does not stop at a NUL.
  ASSERT_TRUE(write_file_atomic(target, std::string("second\0x", 8)));
  EXPECT_EQ(test::read_bytes(target), std::string("second\0x", 8));
  // Only the target remains, so the temporary file was renamed into place rather than copied and
  // left behind.
  EXPECT_EQ(test::list_dir(dir_.path()), std::set<std::string>{"remotes.json"});
  EXPECT_EQ(test::file_mode(target), 0644u);  // 0666 as reduced by the creation mask
}

// An output path in a shared folder may hold a link someone else planted, naming a file of the user's
// ("/tmp/zx-backup.json -> ~/.profile"). The write replaces the link and never writes where it points; a
// dangling link does not make the file it names.
TEST_F(AtomicFileTest, ALinkAtTheOutputPathIsReplacedAndWhatItNamesIsLeftAlone) {
  const auto victim = dir_ / "profile";
  struct Case {
    const char* name;
    bool victim_exists;
    bool sticky_folder_of_another_user;
  };
  const Case cases[] = {
      {"link to a file", true, false},
      {"dangling link", false, false},
      {"another user's link in a sticky folder", true, true},
  };
  // The loop reuses one scratch directory, so each case first removes the victim and the output
  // path from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(victim);
    if (c.victim_exists) test::write_bytes(victim, "the user's own file");
    const auto folder =
        dir_ / (std::string("shared-") + (c.sticky_folder_of_another_user ? "sticky" : "plain"));
    std::filesystem::create_directories(folder);
    const auto out = folder / "zx-backup.json";
    std::filesystem::remove(out);
    std::filesystem::create_symlink(victim, out);
    if (c.sticky_folder_of_another_user) {
      // 01777 gives full access plus the sticky bit, as a shared temporary folder has.
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
      // Only a privileged test run can hand the link to another user; the write must not care either way.
      if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(out.c_str(), 65534, 65534), 0);
      }
    }

    ASSERT_TRUE(write_file_atomic(out, "backup"));
    // The rename replaced the link itself: the path is now a regular file, and the victim keeps
    // its bytes or stays absent.
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    EXPECT_EQ(test::read_bytes(out), "backup");
    EXPECT_EQ(test::read_bytes(victim),
              c.victim_exists ? std::optional<std::string>("the user's own file") : std::nullopt);
  }
}

TEST_F(AtomicFileTest, CreatesMissingParentDirectories) {
  const auto target = dir_ / "a/b/c/backup.json";
  ASSERT_TRUE(write_file_atomic(target, "x"));
  EXPECT_EQ(test::read_bytes(target), "x");
}

TEST_F(AtomicFileTest, PrivateWriteIsOwnerOnlyWhateverTheMask) {
  ::umask(0);
  const auto target = dir_ / ".cli-channel.json";
  ASSERT_TRUE(write_file_atomic(target, "{}", true));
  EXPECT_EQ(test::file_mode(target), 0600u);
  ASSERT_TRUE(write_file_atomic(dir_ / "public.json", "{}", false));
  EXPECT_EQ(test::file_mode(dir_ / "public.json"), 0666u);
}

// A write replaces the file, not its permissions: a file made read-only or shared with a group stays so.
TEST_F(AtomicFileTest, TheNewFileKeepsThePermissionBitsOfTheFileItReplaces) {
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // none: no file yet
    bool private_file;
    unsigned after;
  };
  // Without the private flag, an existing file's bits carry over. A private write gives 0600 even
  // over a 0644 file, and a new public file gets 0666 reduced by the fixture's 022.
  const Case cases[] = {
      {"read-only", 0444, false, 0444},
      {"group-readable", 0640, false, 0640},
      {"new", std::nullopt, false, 0644},  // 0666 as reduced by the creation mask
      {"private over a public one", 0644, true, 0600},
      {"private new", std::nullopt, true, 0600},
  };
  for (const Case& c : cases) {
    // Each case uses its own file name, so a file from an earlier case never counts as the
    // existing file for a later one.
    const auto target = dir_ / (std::string(c.name) + ".json");
    if (c.before) {
      test::write_bytes(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.before), 0) << c.name;
    }
    ASSERT_TRUE(write_file_atomic(target, "new", c.private_file)) << c.name;
    EXPECT_EQ(test::read_bytes(target), "new") << c.name;
    EXPECT_EQ(test::file_mode(target), c.after) << c.name;
  }
}

TEST_F(AtomicFileTest, TemporaryFileSitsBesideTheTargetUntilTheRename) {
  const auto target = dir_ / "remotes.json";
  std::set<std::string> seen;
  AtomicWriteOptions options;
  // The hook runs after the temporary file is written and before the rename, and the target does
  // not exist yet, so the listing holds only the temporary name.
  options.before_rename = [&] { seen = test::list_dir(dir_.path()); };
  ASSERT_TRUE(write_file_atomic(target, "new", options));
  ASSERT_EQ(seen.size(), 1u);
  const std::string name = *seen.begin();
  // "remotes.json.tmp-" is 17 characters, so the full name is 49 long, and substr(17) is the
  // 32-character suffix checked as lowercase hex.
  ASSERT_EQ(name.size(), std::string("remotes.json.tmp-").size() + 32);
  EXPECT_EQ(name.rfind("remotes.json.tmp-", 0), 0u);
  for (char c : name.substr(17)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
}

TEST_F(AtomicFileTest, NonUtf8TargetNameGivesConfigTemporaryName) {
  // The bytes 0xff 0xfe are not valid UTF-8, so the temporary name falls back to the "config"
  // prefix while the target keeps its raw name.
  const auto target = dir_ / std::string("bad\xff\xfe.json");
  std::set<std::string> seen;
  AtomicWriteOptions options;
  options.before_rename = [&] { seen = test::list_dir(dir_.path()); };
  ASSERT_TRUE(write_file_atomic(target, "x", options));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.begin()->rfind("config.tmp-", 0), 0u);
  EXPECT_EQ(test::read_bytes(target), "x");
  // A valid non-ASCII name keeps its own prefix, and the "dir/" part of the path does not appear
  // in it.
  EXPECT_EQ(atomic_temp_name("dir/名前.json").rfind("名前.json.tmp-", 0), 0u);
}

TEST_F(AtomicFileTest, FailedRenameLeavesTargetAndCleansUp) {
  // A non-empty directory cannot be replaced by a file.
  const auto target = dir_ / "remotes.json";
  // The inner entry keeps the directory non-empty, so renaming the temporary file onto it fails
  // with EISDIR.
  std::filesystem::create_directories(target / "inner");
  const auto written = write_file_atomic(target, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ConfigStoreError::Kind::Io);
  EXPECT_EQ(written.error().text, errno_text(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory(target / "inner"));
  EXPECT_EQ(test::list_dir(dir_.path()), std::set<std::string>{"remotes.json"});
}

TEST_F(AtomicFileTest, ParentThatIsAFileIsIoError) {
  test::write_bytes(dir_ / "plain", "x");
  // The missing parent cannot be created because "plain" is a regular file, and that failure is
  // returned instead of being thrown.
  const auto written = write_file_atomic(dir_ / "plain/remotes.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ConfigStoreError::Kind::Io);
}

TEST(FileRead, MissingIsNoneAndOtherFailuresAreErrors) {
  ScratchDir dir;
  EXPECT_EQ(read_file_if_exists(dir / "none").value(), std::nullopt);
  test::write_bytes(dir / "f", "abc");
  EXPECT_EQ(read_file_if_exists(dir / "f").value(), "abc");
  // A directory is a read failure other than absence, so it comes back as an error rather than
  // nullopt.
  EXPECT_FALSE(read_file_if_exists(dir.path()));
}

}  // namespace
}  // namespace zx
