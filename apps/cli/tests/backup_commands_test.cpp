// `config export-backup` and `config import-backup`, run as a user would run the program.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Json = nlohmann::json;

// Adds helpers for import and export files. write_file writes under root_, beside the config
// directory rather than in it, which is where the tests keep backups to import.
class Backup : public CliProgramTest {
 protected:
  void write_file(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  // Prepends --json and expects success. Empty output is parsed as null, so a failed run shows up
  // as a failed expectation instead of a parse exception.
  Json json(const std::vector<std::string>& args) {
    std::vector<std::string> with_json{"--json"};
    with_json.insert(with_json.end(), args.begin(), args.end());
    const ProgramRun run = cli(with_json);
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out.empty() ? "null" : run.out);
  }
  // A library of `n` one-profile remotes written as "remotes.json".
  void write_library(int n) {
    Json remotes = Json::array();
    for (int i = 0; i < n; ++i) {
      const std::string id = "r" + std::to_string(i);
      remotes.push_back(
          {{"id", id},
           {"name", "遥控器 " + id},
           {"connections", Json::array({{{"transport", "USB"}, {"vendor", 1}, {"product", 2}}})},
           {"active_profile_id", id + "-p"},
           {"profiles", Json::array({{{"id", id + "-p"}, {"name", "P"}, {"buttons", Json::array()}}})}});
    }
    // Remote ids run r0 to r{n-1}, and each has one profile "<id>-p". "active" is r0, or an empty
    // string when n is 0.
    write("remotes.json", Json{{"version", 2}, {"remotes", remotes}, {"active", n ? "r0" : ""}}.dump());
  }
};

TEST_F(Backup, ExportFromAMissingDirectoryCreatesNothingThere) {
  // No library exists yet. The export still reports has_chat_focus true and writes the default
  // chat-focus settings. It creates the out/ directory under root_ but never creates dir_.
  const Json answer = json({"config", "export-backup", "--out", "out/b.json"});
  EXPECT_EQ(answer["remotes"], 0);
  EXPECT_EQ(answer["has_chat_focus"], true);
  EXPECT_EQ(answer["dry_run"], false);
  EXPECT_EQ(answer["message"], "已导出完整备份（含配置、图片、聊天聚焦与按键初始报文）到 out/b.json");
  EXPECT_FALSE(fs::exists(dir_));
  const Json doc = Json::parse(read_whole_file(root_ / "out" / "b.json"));
  EXPECT_EQ(doc["scope"], "library");
  EXPECT_EQ(doc["remotes"], Json::array());
  // With no remotes, a library-scope backup carries an empty remotes array and no "active" member.
  EXPECT_FALSE(doc.contains("active"));
  EXPECT_EQ(doc["chat_focus"],
            (Json{{"apps", Json::object()}, {"enabled", false}, {"voice_auto_focus", true}}));
}

TEST_F(Backup, ExportChoicesAndRefusals) {
  install("library.json", "remotes.json");
  // The remote is chosen by its name. A single-remote export carries no chat-focus settings, and
  // its "active" is the chosen remote's id.
  const Json one = json({"config", "export-backup", "--out", "one.json", "--remote", "蓝牙遥控器"});
  EXPECT_EQ(one["has_chat_focus"], false);
  EXPECT_EQ(Json::parse(read_whole_file(root_ / "one.json"))["active"], "bt-remote");

  const Json dry = json({"--dry-run", "config", "export-backup", "--out", "dry.json"});
  EXPECT_EQ(dry["dry_run"], true);
  EXPECT_FALSE(fs::exists(root_ / "dry.json"));

  ProgramRun missing = cli({"config", "export-backup", "--out", "x.json", "--remote", "nope"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.err, "找不到遥控器「nope」。\n提示：用 remotes list 查看遥控器 id 或名称。\n");

  write("chat-focus.json", "{broken");
  ProgramRun corrupt = cli({"config", "export-backup", "--out", "x.json"});
  EXPECT_EQ(corrupt.status, 4);
  EXPECT_EQ(corrupt.err.rfind("chat-focus.json 解析失败，无法导出完整备份：chat-focus JSON 解析失败：", 0),
            0u)
      << corrupt.err;
  EXPECT_FALSE(fs::exists(root_ / "x.json"));
  EXPECT_EQ(cli({"config", "export-backup", "--out", "x.json", "--remote", "bt-remote"}).status, 0);
}

TEST_F(Backup, RoundTripIntoAnEmptyDirectory) {
  install("library.json", "remotes.json");
  json({"config", "export-backup", "--out", "b.json"});
  const std::string listed = cli({"--json", "remotes", "list"}).out;
  const fs::path original = dir_;
  // Pointing dir_ at an empty directory makes the import land in a fresh library, so listing it
  // must match the listing taken before the export.
  dir_ = root_ / "restored";
  const Json answer = json({"config", "import-backup", "--file", "b.json", "--replace"});
  EXPECT_EQ(answer["chat_focus_restored"], true);
  EXPECT_EQ(answer["summary"]["imported_remotes"], 2);
  EXPECT_EQ(cli({"--json", "remotes", "list"}).out, listed);
  // Every taught button now carries its derived raw packet; the original file still has none.
  const Json restored = Json::parse(read("remotes.json"));
  const Json& button = restored["remotes"][0]["profiles"][0]["buttons"][0];
  EXPECT_EQ(button["raw_packet"]["source"], "derived");
  EXPECT_EQ(read_whole_file(original / "remotes.json").find("raw_packet"), std::string::npos);
  // The restored chat-focus.json is written with two-space indentation, and its members appear in
  // the order enabled, voice_auto_focus, apps.
  EXPECT_EQ(read("chat-focus.json"),
            "{\n  \"enabled\": false,\n  \"voice_auto_focus\": true,\n  \"apps\": {}\n}");
}

// The backup nests the chat-focus settings one level deeper than "chat-focus.json": a locator deep enough
// to reach the reader's limit there is refused at export rather than written into a backup the import
// refuses; one level less exports and imports again.
TEST_F(Backup, ABackupIsWrittenOnlyWhenTheImportCanReadItBack) {
  // Wraps the number 1 in depth brackets. With depth 125, the innermost value sits inside 125
  // arrays below three objects (root, apps, app). The backup adds one more enclosing level, which
  // the export refuses. Depth 124 is one level shallower and goes through both export and import.
  const auto chat_focus_with_locator = [](int depth) {
    std::string locator = "1";
    for (int i = 0; i < depth; ++i) locator = "[" + locator + "]";
    return R"({"enabled":true,"voice_auto_focus":true,"apps":{"com.tencent.xinWeChat":{"name":"微信",)"
           R"("mode":"auto","enabled":true,"locator":)" +
           locator + "}}}";
  };
  write("chat-focus.json", chat_focus_with_locator(125));
  ASSERT_EQ(cli({"config", "validate"}).status, 0) << "the settings file itself loads";
  const ProgramRun refused = cli({"config", "export-backup", "--out", "deep.json"});
  EXPECT_EQ(refused.status, 4);
  EXPECT_EQ(
      refused.err,
      "备份校验失败：备份内容嵌套超过 128 层，导出后将无法导入；请精简设置或聊天聚焦配置中嵌套过深的内容\n");
  EXPECT_FALSE(fs::exists(root_ / "deep.json"));

  write("chat-focus.json", chat_focus_with_locator(124));
  json({"config", "export-backup", "--out", "deep.json"});
  dir_ = root_ / "restored";
  const Json answer = json({"config", "import-backup", "--file", "deep.json", "--replace"});
  EXPECT_EQ(answer["chat_focus_restored"], true);
  EXPECT_EQ(Json::parse(read("chat-focus.json"))["apps"]["com.tencent.xinWeChat"]["locator"],
            Json::parse(chat_focus_with_locator(124))["apps"]["com.tencent.xinWeChat"]["locator"]);
}

TEST_F(Backup, RefusedImportsLeaveTheDirectoryAlone) {
  // 24 remotes already sit at the limit, so one.json's single extra remote is refused.
  write_library(24);
  write_file(
      "one.json",
      R"({"format":"zentravox.backup.v1","remotes":[{"id":"new","name":"N","connections":[{"transport":"USB","vendor":1,"product":2}],"profiles":[{"id":"p","name":"P","buttons":[]}]}]})");
  // The file is 30,000,001 bytes, one byte past 30,000,000, which is enough to trip the 30 MB size
  // check.
  write_file("big.json", std::string(30'000'001, ' '));
  write_file("list.json", "[1]");
  // The format string differs only in the case of "V1", so the format match is case-sensitive.
  write_file("v9.json", R"({"format":"zentravox.backup.V1"})");
  write_file(
      "cf.json",
      R"({"format":"zentravox.backup.v1","scope":"library","remotes":[],"chat_focus":{"enabled":"x","apps":{}}})");
  const auto before = snapshot();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"config", "import-backup", "--file", "one.json"},
       4,
       "导入失败：导入后遥控器数量将超过上限（最多 24 只）\n"},
      {{"config", "import-backup", "--file", "big.json"}, 4, "备份文件无效：导入文件超过 30 MB 上限\n"},
      {{"config", "import-backup", "--file", "list.json"}, 4, "备份文件无效：导入文件必须是 JSON 对象\n"},
      {{"config", "import-backup", "--file", "v9.json"},
       4,
       "备份文件无效：不支持的备份格式：zentravox.backup.V1\n"},
      {{"config", "import-backup", "--file", "cf.json"},
       4,
       "备份中的 chat_focus 配置无效：chat-focus 配置缺少布尔字段 enabled\n"},
  };
  // For every case, c.args[3] is the file name, which labels each failure.
  for (const Case& c : cases) {
    const ProgramRun run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[3];
    EXPECT_EQ(run.err, c.err) << c.args[3];
  }
  // A file that cannot be read is status 5 rather than 4. Every refusal in this test leaves the
  // snapshot untouched.
  const ProgramRun absent = cli({"config", "import-backup", "--file", "absent.json"});
  EXPECT_EQ(absent.status, 5);
  EXPECT_EQ(absent.err.rfind("无法读取备份文件：", 0), 0u);
  EXPECT_NE(absent.err.find("提示：检查文件路径是否正确。"), std::string::npos);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Backup, ACorruptChatFocusFileIsNeverOverwrittenEvenInADryRun) {
  write_library(1);
  write("chat-focus.json", "{not json");
  write_file(
      "lib.json",
      R"({"format":"zentravox.backup.v1","scope":"library","remotes":[],"chat_focus":{"enabled":true,"apps":{}}})");
  const auto before = snapshot();
  // Runs the dry run first, then the real import. Both must refuse before anything is written,
  // because the import would replace chat-focus settings the program cannot read.
  for (const bool dry_run : {true, false}) {
    std::vector<std::string> args{"config", "import-backup", "--file", "lib.json", "--replace"};
    if (dry_run) args.insert(args.begin(), "--dry-run");
    const ProgramRun run = cli(args);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err.rfind("现有 chat-focus.json 已损坏，已阻止覆盖：chat-focus JSON 解析失败：", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("提示：请先备份或修复现有 chat-focus.json 后再导入。"), std::string::npos);
  }
  EXPECT_EQ(snapshot(), before);
  // An import that restores no chat-focus settings is not held back by it.
  write_file("prof.json", R"({"id":"x","name":"新方案","buttons":[]})");
  EXPECT_EQ(cli({"config", "import-backup", "--file", "prof.json"}).status, 0);
}

TEST_F(Backup, SingleProfileWithAnEmptyNameMakesTheImportedRemote) {
  write_file("p.json", R"({"id":"p1","name":"","serial":"abc","vendor":1046,"product":1538,"buttons":[]})");
  const Json answer = json({"config", "import-backup", "--file", "p.json"});
  // A remote is created for the profile, yet imported_remotes stays 0 because it counts remotes
  // that came from the file.
  EXPECT_EQ(answer["summary"]["imported_remotes"], 0);
  EXPECT_EQ(answer["summary"]["imported_profiles"], 1);
  EXPECT_EQ(answer["chat_focus_restored"], false);
  EXPECT_EQ(answer["message"], "已导入 0 只遥控器、1 套方案、0 颗按键（含 0 条原始报文与 0 张图片）。");
  const Json library = Json::parse(read("remotes.json"));
  ASSERT_EQ(library["remotes"].size(), 1u);
  // The empty profile name gives a default remote name. vendor 1046 and product 1538 appear in the
  // protocol as four-digit hex: 0x0416 and 0x0602.
  EXPECT_EQ(library["remotes"][0]["name"], "导入的遥控器");
  EXPECT_EQ(library["remotes"][0]["voice_protocol"], "usb-0416-0602");
  // The new remote becomes the active one. No chat-focus.json is written, because the file had
  // none.
  EXPECT_EQ(library["active"], library["remotes"][0]["id"]);
  EXPECT_FALSE(fs::exists(dir_ / "chat-focus.json"));
}

TEST_F(Backup, DuplicateIdsFailTheCheckInADryRunAndTheSaveOtherwise) {
  write_library(1);
  const std::string remote =
      R"({"id":"dup","name":"D","connections":[{"transport":"USB","vendor":1,"product":2}],"profiles":[{"id":"p","name":"P","buttons":[]}]})";
  write_file("dup.json", R"({"format":"zentravox.backup.v1","scope":"library","remotes":[)" + remote + "," +
                             remote + "]}");
  const auto before = snapshot();
  // The same duplicate fails differently by mode: the dry run catches it in validation (status 4),
  // while the real run fails at save (status 5). Neither changes the directory.
  const ProgramRun dry = cli({"--dry-run", "config", "import-backup", "--file", "dup.json", "--replace"});
  EXPECT_EQ(dry.status, 4);
  EXPECT_EQ(dry.err.rfind("配置校验失败：", 0), 0u) << dry.err;
  const ProgramRun real = cli({"config", "import-backup", "--file", "dup.json", "--replace"});
  EXPECT_EQ(real.status, 5);
  EXPECT_EQ(real.err.rfind("写入配置失败：", 0), 0u) << real.err;
  EXPECT_EQ(snapshot(), before);
}

// Another local user may plant a link at the path an export writes, in a shared folder such as /tmp,
// pointing at one of the victim's files: the export replaces the link with the backup and never writes
// where it points, whether that file exists or not.
TEST_F(Backup, AnExportReplacesALinkAtItsPathAndWritesNothingWhereItPoints) {
  install("library.json", "remotes.json");
  const fs::path victim_dir = root_ / "victim";
  fs::create_directories(victim_dir);
  const std::string profile = "export PATH=$HOME/bin:$PATH\n";
  std::ofstream(victim_dir / ".profile", std::ios::binary) << profile;
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  // A world-writable folder with the sticky bit, like /tmp, where links made by other users can
  // sit.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);

  struct Case {
    const char* name;
    fs::path target;
    bool another_users_link;
  };
  const Case cases[] = {
      {"a link to an existing file", victim_dir / ".profile", false},
      {"a dangling link", victim_dir / ".bashrc", false},
      {"another user's link in a sticky folder", victim_dir / ".profile", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = shared / "zx-backup.json";
    // Each case starts by removing the previous output, then makes `out` a link to the case's
    // target.
    fs::remove(out);
    fs::create_symlink(c.target, out);
    if (c.another_users_link) {
      // Changing a link's owner needs root. Without root the case removes its link and is skipped.
      if (::geteuid() != 0) {
        fs::remove(out);
        continue;  // only root can give a link another owner here
      }
      ASSERT_EQ(::lchown(out.c_str(), 65534, 65534), 0);
    }
    const ProgramRun run = cli({"config", "export-backup", "--out", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The existing target keeps its contents, the dangling target is never created, and `out`
    // becomes a regular file holding the backup.
    EXPECT_EQ(read_whole_file(victim_dir / ".profile"), profile);
    EXPECT_FALSE(fs::exists(victim_dir / ".bashrc"));
    ASSERT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(Json::parse(read_whole_file(out))["format"], "zentravox.backup.v1");
  }
}

// A backup carries the whole library: when only its owner may read the library's file (through the link
// a user may have made to it), only its owner may read the backup. Otherwise the creation mask decides.
TEST_F(Backup, AnExportOfAnOwnerOnlyLibraryIsOwnerOnly) {
  // umask can only be read by setting it, so it is set and then restored at once. The expected
  // mode follows from it; for example, a umask of 022 gives 0666 & ~022 = 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const mode_t from_mask = 0666 & ~mask;
  struct Case {
    const char* name;
    fs::perms library;
    bool linked;
    bool earlier_backup;  // a 0644 file already at the output path
    std::vector<std::string> options;
    mode_t backup;
  };
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  const auto shared = owner_only | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"owner-only library", owner_only, false, false, {}, 0600},
      {"owner-only library, one remote", owner_only, false, false, {"--remote", "bt-remote"}, 0600},
      {"owner-only library over an earlier backup", owner_only, false, true, {}, 0600},
      {"owner-only library reached through a link", owner_only, true, false, {}, 0600},
      {"library others may read", shared, false, false, {}, from_mask},
      {"library a group may read", owner_only | fs::perms::group_read, false, false, {}, from_mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh directories, so no earlier case's library, link or mode carries
    // over.
    fs::remove_all(dir_);
    fs::remove_all(root_ / "dotfiles");
    fs::path library_file = dir_ / "remotes.json";
    if (c.linked) {
      library_file = root_ / "dotfiles" / "remotes.json";
      fs::create_directories(library_file.parent_path());
      fs::create_directories(dir_);
      fs::create_symlink(library_file, dir_ / "remotes.json");
    } else {
      fs::create_directories(dir_);
    }
    fs::copy_file(fixture_path("library.json"), library_file);
    // With linked set, the permissions go on the link's target, so the export must judge the file
    // the link reaches, not the link itself.
    fs::permissions(library_file, c.library);
    const fs::path out = root_ / "backup.json";
    fs::remove(out);
    if (c.earlier_backup) {
      // An earlier, readable backup at the path must not keep its 0644 mode: the owner-only case
      // still expects 0600.
      std::ofstream(out) << "{}";
      fs::permissions(out, shared);
    }
    std::vector<std::string> args{"config", "export-backup", "--out", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the permission bits are compared, so file-type bits in st_mode do not affect the
    // result.
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.backup);
  }
}

}  // namespace
}  // namespace zx::testing
