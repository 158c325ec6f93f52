/*
 * Tests the download-target helpers in two groups. The path-only functions are checked on
 * in-memory inputs: download_folder, plain_file_name, and download_destination, where a
 * caller-given predicate decides which names are taken. create_download_file is checked on disk,
 * where it creates the folder and a fresh file. The DownloadFiles fixture gives each on-disk test
 * its own empty temporary directory and removes it afterwards.
 */
#include "bridge/download_target.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace zx {
namespace {

// umask can only be read by setting it, so this sets 0 and puts the old mask straight back; the
// returned mask is what the kernel clears from the mode of each new file.
mode_t current_mask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// An empty user-dirs text falls back to home plus "/Downloads", and "$HOME" inside the quoted
// value is expanded. A bare "$HOME/", a value with "..", or an unquoted relative value also fall
// back to the default. An empty or relative home yields an empty string whatever the text says.
TEST(DownloadTarget, FolderFromUserDirsOrHome) {
  EXPECT_EQ(download_folder("/home/u", ""), "/home/u/Downloads");
  EXPECT_EQ(download_folder("/home/u", "# c\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"), "/home/u/下载");
  EXPECT_EQ(download_folder("/home/u", "XDG_DOWNLOAD_DIR=\"/data/dl\""), "/data/dl");
  EXPECT_EQ(download_folder("/home/u", "XDG_DOWNLOAD_DIR=\"$HOME/\""), "/home/u/Downloads");
  EXPECT_EQ(download_folder("/home/u", "XDG_DOWNLOAD_DIR=\"$HOME/../etc\""), "/home/u/Downloads");
  EXPECT_EQ(download_folder("/home/u", "XDG_DOWNLOAD_DIR=relative"), "/home/u/Downloads");
  EXPECT_EQ(download_folder("", "XDG_DOWNLOAD_DIR=\"/data\""), "");
  EXPECT_EQ(download_folder("relative", ""), "");
}

// Only the last component after either kind of slash survives. NUL and newline bytes are dropped,
// leading dots and surrounding blanks are trimmed, and a name with nothing left becomes
// "download".
TEST(DownloadTarget, SuggestedNamesBecomePlainFileNames) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"备份.json", "备份.json"},
      {"../x.json", "x.json"},
      {"a/b", "b"},
      {"a\\b.json", "b.json"},
      {std::string("a\0b.json", 8), "ab.json"},
      {"..", "download"},
      {"...hidden", "hidden"},
      {"  . x ", "x"},
      {"/", "download"},
      {"", "download"},
      {"line\nbreak.txt", "linebreak.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.in), c.out) << c.in;
  // The input mixes 100 ASCII bytes, 100 bytes that are not valid UTF-8 and multi-byte characters;
  // only the 255-byte limit is asserted, not the exact result.
  const std::string long_name =
      plain_file_name(std::string(100, 'x') + std::string(100, '\xE4') +
                      "中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中中"
                      "中中中中中中中中中中中中中中中中中中中中中中中中中.json");
  EXPECT_LE(long_name.size(), 255U);
  // A name of 300 plain bytes with no extension is cut to exactly the 255-byte limit.
  EXPECT_EQ(plain_file_name(std::string(300, 'a')).size(), 255U);
  // With ".json" appended the extension is kept and the stem shortened: 250 'a' bytes plus ".json"
  // give the 255 bytes checked below.
  const std::string kept = plain_file_name(std::string(300, 'a') + ".json");
  EXPECT_EQ(kept.size(), 255U);
  EXPECT_TRUE(kept.ends_with("a.json")) << kept;
}

// The set models the folder's contents. Because "备份.json" and "备份 (1).json" are both present, the
// first free name is " (2)". "README" has no extension, so its suffix goes at the very end, and
// "../x.json" is reduced to its last component before it is joined.
TEST(DownloadTarget, NeverReplacesAFile) {
  std::set<std::string> present = {"/d/备份.json", "/d/备份 (1).json", "/d/README"};
  const auto taken = [&](const std::filesystem::path& p) { return present.contains(p.string()); };
  EXPECT_EQ(download_destination("/d", "备份.json", taken), "/d/备份 (2).json");
  EXPECT_EQ(download_destination("/d", "README", taken), "/d/README (1)");
  EXPECT_EQ(download_destination("/d", "../x.json", taken), "/d/x.json");
  // Every name without " (" counts as taken, which forces a suffix on the 300-byte name; the stem
  // must shrink so that the 9 bytes of " (1).json" still fit in 255, leaving at most 246.
  const auto long_taken = [](const std::filesystem::path& p) {
    return p.filename().string().find(" (") == std::string::npos;
  };
  const auto long_one = download_destination("/d", std::string(300, 'a') + ".json", long_taken);
  EXPECT_LE(long_one.filename().string().size(), 255U);
  EXPECT_TRUE(long_one.filename().string().ends_with(" (1).json"));
}

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests from sharing a
    // directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("zx-download-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier interrupted run left under the same name.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

// The folder does not exist beforehand, so the first call must create both missing levels. The
// second call finds the first file present and takes " (1)".
TEST_F(DownloadFiles, CreatesTheFolderAndFilesBesideEachOtherWithoutFollowingLinks) {
  const auto folder = dir_ / "home" / "Downloads";
  auto first = create_download_file(folder, "备份.json");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, folder / "备份.json");
  auto second = create_download_file(folder, "备份.json");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->path, folder / "备份 (1).json");
  // A dangling link in the way is passed over, never written through.
  std::filesystem::create_symlink(dir_ / "outside.json", folder / "x.json");
  // The symlink's target does not exist, but the link itself occupies "x.json", so the file goes
  // to "x (1).json".
  auto third = create_download_file(folder, "../x.json");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->path, folder / "x (1).json");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside.json"));
  // A relative folder is refused rather than resolved against the working directory.
  EXPECT_FALSE(create_download_file("relative", "a.json"));
}

// An export of an owner-only library is created owner-only.
TEST_F(DownloadFiles, CreatesTheFileWithTheBitsAskedFor) {
  // The same name is used twice, so the second iteration creates "备份 (1).json"; the mode is read
  // from the returned descriptor, not looked up by path.
  const auto folder = dir_ / "Downloads";
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    auto created = create_download_file(folder, "备份.json", mode);
    ASSERT_TRUE(created) << created.error();
    struct stat info {};
    ASSERT_EQ(::fstat(created->fd.get(), &info), 0);
    // The mode passed in is filtered by the process umask, so 0644 under a mask of 022 stays 0644
    // but under 077 becomes 0600.
    EXPECT_EQ(info.st_mode & 0777, mode & ~current_mask());
  }
}

}  // namespace
}  // namespace zx
