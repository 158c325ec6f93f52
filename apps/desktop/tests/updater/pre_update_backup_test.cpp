/*
 * Tests file-name sanitising and the pre-update backup that pre_update_backup writes through a
 * FakeUpdaterHost whose folder is a fresh temporary directory. The fixture runs each backup under
 * the host's engine lock with platform "darwin" and current version "1.2.0", so tests vary only
 * the target version, the timestamp and the files already on disk. The cases cover the versioned
 * name and contents, keeping ten "pre-update-*.json" files by modification time, refusing when
 * configuration is damaged, matching the library's privacy, replacing a link at the backup's name,
 * and an unwritable folder.
 */
#include "updater/pre_update_backup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <set>

#include "fake_updater_host.hpp"
#include "https_test_server.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Characters outside the kept set each become one underscore: "版本" is two characters (six UTF-8
// bytes) and gives "__", and a lone invalid byte gives a single "_".
TEST(SanitizeFileNamePart, OneUnderscorePerCharacter) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"1.3.0+build 5", "1.3.0_build_5"},
      {"v2.0.0-rc.1_x", "v2.0.0-rc.1_x"},
      {"版本", "__"},
      {"a/b\\c", "a_b_c"},
      {"\xff", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name_part(c.in), c.want) << c.in;
}

class PreUpdateBackupTest : public ::testing::Test {
 protected:
  // Points the fake host at the temporary folder so library reads and the backups folder both land
  // there.
  PreUpdateBackupTest() { host.dir = dir; }
  ~PreUpdateBackupTest() override { fs::remove_all(dir); }

  std::expected<std::string, std::string> backup(std::string_view to, std::uint64_t secs) {
    // Starts as an error so a lambda that never runs still yields an unexpected result.
    std::expected<std::string, std::string> out = std::unexpected(std::string());
    host.with_engine_locked(
        [&](EngineSettingsAccess& engine) { out = pre_update_backup(engine, "darwin", "1.2.0", to, secs); });
    return out;
  }
  std::set<std::string> backups() const {
    std::set<std::string> names;
    // directory_iterator throws when "backups" does not exist, so call this only after a backup
    // succeeded.
    for (const auto& e : fs::directory_iterator(dir / "backups")) names.insert(e.path().filename().string());
    return names;
  }

  // Declared before host, so it is initialised first and ready for the constructor body.
  fs::path dir = testing::make_temp_dir("backup");
  testing::FakeUpdaterHost host;
};

TEST_F(PreUpdateBackupTest, WritesTheWholeLibraryUnderTheVersionedName) {
  host.settings = {{"update_auto_check", false}};
  auto path = backup("1.3.0+build 5", 1'765'000'000);
  ASSERT_TRUE(path) << path.error();
  // The name is "pre-update-v" + "1.2.0" + "-to-v" + the sanitised "1.3.0_build_5" + "-" + the
  // seconds + ".json".
  EXPECT_EQ(*path, (dir / "backups" / "pre-update-v1.2.0-to-v1.3.0_build_5-1765000000.json").string());
  const auto doc = nlohmann::json::parse(testing::read_whole_file(*path));
  EXPECT_EQ(doc["format"], "zentravox.backup.v1");
  EXPECT_EQ(doc["scope"], "library");
  EXPECT_EQ(doc["app_version"], "1.2.0");
  EXPECT_EQ(doc["exported_at"], 1'765'000'000);
  EXPECT_EQ(doc["settings"]["update_auto_check"], false);
  EXPECT_TRUE(doc.contains("chat_focus"));
}

TEST_F(PreUpdateBackupTest, KeepsTheTenNewestAndNothingElseIsTouched) {
  fs::create_directories(dir / "backups");
  // An hour ahead, so all ten old files are newer than the backup written during the test.
  const auto base = fs::file_time_type::clock::now() + std::chrono::hours(1);
  for (int i = 0; i < 10; ++i) {
    const auto name = dir / "backups" / ("pre-update-old-" + std::to_string(i) + ".json");
    testing::write_whole_file(name, "{}");
    // Newer than the backup about to be written: the new one must stay all the same.
    fs::last_write_time(name, base + std::chrono::seconds(i));
  }
  // These differ from "pre-update-" plus a lowercase ".json" in prefix or suffix, so retention
  // must leave them alone.
  for (const char* kept : {"pre-update-x.JSON", "my-export.json", "pre-update-notes.txt"})
    testing::write_whole_file(dir / "backups" / kept, "{}");

  auto path = backup("1.3.0", 42);
  ASSERT_TRUE(path) << path.error();
  const auto names = backups();
  // 10 old + 3 unrelated + 1 new − 1 removed = 13; of the eleven matching files the new one stays
  // and the oldest of the rest, old-0, goes.
  EXPECT_EQ(names.size(), 13u);
  EXPECT_TRUE(names.contains("pre-update-v1.2.0-to-v1.3.0-42.json"));
  EXPECT_FALSE(names.contains("pre-update-old-0.json"));
  for (const char* kept :
       {"pre-update-x.JSON", "my-export.json", "pre-update-notes.txt", "pre-update-old-9.json"})
    EXPECT_TRUE(names.contains(kept)) << kept;
}

TEST_F(PreUpdateBackupTest, EleventhBackupRemovesTheOldest) {
  for (int i = 0; i < 11; ++i) {
    auto path = backup("1.3." + std::to_string(i), 100 + i);
    ASSERT_TRUE(path) << path.error();
    // File i is dated 20 − i minutes ago, so i = 0 (the "100" name) is the oldest and is the one
    // dropped after the eleventh backup.
    fs::last_write_time(*path, fs::file_time_type::clock::now() - std::chrono::minutes(20 - i));
  }
  const auto names = backups();
  EXPECT_EQ(names.size(), 10u);
  EXPECT_FALSE(names.contains("pre-update-v1.2.0-to-v1.3.0-100.json"));
  EXPECT_TRUE(names.contains("pre-update-v1.2.0-to-v1.3.10-110.json"));
}

TEST_F(PreUpdateBackupTest, DamagedConfigurationStopsTheBackup) {
  // Makes the host report the main configuration as unreadable; the backup error wraps this text.
  host.load_error = "读取现有配置文件失败（已保护原文件未被覆盖）：bad";
  EXPECT_EQ(backup("1.3.0", 1).error(),
            "升级前备份中止：主配置文件已损坏（读取现有配置文件失败（已保护原文件未被覆盖）：bad）");
  // Cleared so the second case fails only on chat-focus.
  host.load_error.reset();
  host.chat_focus_load_error = "chat-focus JSON 解析失败：x";
  EXPECT_EQ(backup("1.3.0", 1).error(),
            "升级前备份中止：chat-focus.json 已损坏（chat-focus JSON "
            "解析失败：x），为防止备份默认值已停止自动升级");
  // Neither refusal created the folder, so both checks run before anything is written.
  EXPECT_FALSE(fs::exists(dir / "backups"));
}

// A backup is the program's own new file in "backups": it never reveals more than the library does (an
// owner-only "remotes.json", also behind a link, gives an owner-only backup), and a link someone put at its
// name is replaced, the file it names left as it was.
TEST_F(PreUpdateBackupTest, IsAsPrivateAsTheLibraryAndReplacesALinkAtItsName) {
  struct Case {
    const char* name;
    std::optional<mode_t> library_mode;  // none: no "remotes.json"
    bool library_linked;
    bool link_at_backup;
    mode_t backup_mode;
  };
  const Case cases[] = {
      {"owner-only library", 0600, false, false, 0600},
      {"owner-only library behind a link", 0600, true, false, 0600},
      {"group-readable library", 0640, false, false, 0644},
      {"no library file", std::nullopt, false, false, 0644},
      {"a link at the backup's name", 0644, false, true, 0644},
  };
  // umask 022 makes the 0644 expectations predictable; the guard restores the earlier mask even
  // when an ASSERT returns early.
  struct MaskGuard {
    mode_t old;
    ~MaskGuard() { ::umask(old); }
  } mask{::umask(022)};
  const fs::path victim = dir / "victim" / ".profile";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from scratch so files and links from the previous case cannot change its
    // result.
    fs::remove_all(dir / "backups");
    fs::remove_all(dir / "victim");
    fs::remove_all(dir / "dotfiles");
    fs::remove(dir / "remotes.json");
    if (c.library_mode) {
      const fs::path file = c.library_linked ? dir / "dotfiles" / "remotes.json" : dir / "remotes.json";
      fs::create_directories(file.parent_path());
      testing::write_whole_file(file, "{}");
      ASSERT_EQ(::chmod(file.c_str(), *c.library_mode), 0);
      // The relative link target resolves against dir, so "remotes.json" names the owner-only file
      // inside "dotfiles".
      if (c.library_linked) fs::create_symlink("dotfiles/remotes.json", dir / "remotes.json");
    }
    const fs::path target = dir / "backups" / "pre-update-v1.2.0-to-v1.3.0-7.json";
    if (c.link_at_backup) {
      fs::create_directories(victim.parent_path());
      testing::write_whole_file(victim, "mine");
      fs::create_directories(target.parent_path());
      // A link at the exact backup name pointing at a file outside the library, which must stay
      // untouched.
      fs::create_symlink(victim, target);
    }
    auto path = backup("1.3.0", 7);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, target.string());
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    // Only an owner-only library, read through a link too, gives 0600; a group-readable or missing
    // one gives 0644 under umask 022.
    EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions() & fs::perms::all), c.backup_mode);
    if (c.link_at_backup) {
      EXPECT_EQ(testing::read_whole_file(victim), "mine");
    }
  }
}

TEST_F(PreUpdateBackupTest, UnwritableFolderIsAWriteError) {
  // A regular file where the folder belongs makes creating it fail, which surfaces as the
  // write-error prefix.
  testing::write_whole_file(dir / "backups", "a file where the folder belongs");
  EXPECT_THAT(backup("1.3.0", 1).error(), HasSubstr("写入升级前备份失败："));
}

}  // namespace
}  // namespace zx
