// `remotes list/use` and `profiles list/use` against the real file store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using RemotesProfiles = CliProgramTest;

// Parses a file of the test's configuration directory, remotes.json by default, to check what a
// command stored; a file that is not JSON makes parse throw and fails the test.
nlohmann::json stored(const CliProgramTest& test, const std::string& file = "remotes.json") {
  return nlohmann::json::parse(read_whole_file(test.dir_ / file));
}

TEST_F(RemotesProfiles, RemotesList) {
  install("library.json", "remotes.json");
  const ProgramRun run = cli({"remotes", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  ASSERT_EQ(answer["remotes"].size(), 2u);
  EXPECT_EQ(answer["remotes"][0],
            nlohmann::json({{"active", true},
                            {"connections", {{{"id", "0416:0602"}, {"transport", "USB"}}}},
                            {"id", "living-room"},
                            {"name", "客厅遥控器"},
                            {"profiles", 2}}));
  EXPECT_EQ(answer["remotes"][1]["active"], false);
  // The output is indented by two spaces with keys in alphabetical order, so mode comes before ok
  // and remotes.
  EXPECT_EQ(run.out.find("{\n  \"mode\": \"offline\",\n  \"ok\": true,\n  \"remotes\": ["), 0u) << run.out;

  // A configuration directory that does not exist lists no remotes, and a read-only command does
  // not create it.
  const ProgramRun empty = raw({"--config-dir", (root_ / "absent").string(), "remotes", "list"});
  EXPECT_EQ(empty.out, "{\n  \"mode\": \"offline\",\n  \"ok\": true,\n  \"remotes\": []\n}\n");
  EXPECT_FALSE(fs::exists(root_ / "absent"));
}

TEST_F(RemotesProfiles, RemotesUseByIdOrNameAndWhatItAnswers) {
  install("library.json", "remotes.json");
  ProgramRun run = cli({"remotes", "use", "蓝牙遥控器"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已切换到遥控器「蓝牙遥控器」。\n");
  EXPECT_EQ(stored(*this)["active"], "bt-remote");

  // Choosing the already active remote again, here by id, reports changed false.
  run = cli({"--json", "remotes", "use", "bt-remote"});
  EXPECT_EQ(
      run.out,
      "{\n  \"changed\": false,\n  \"dry_run\": false,\n  \"message\": \"已切换到遥控器「蓝牙遥控器」。\",\n"
      "  \"mode\": \"offline\",\n  \"ok\": true\n}\n");

  // Ids are matched case-sensitively: the upper-case id is not found, the exit status is 3 and the
  // stored choice stays.
  run = cli({"remotes", "use", "LIVING-ROOM"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "找不到遥控器「LIVING-ROOM」。\n提示：用 remotes list 查看遥控器 id。\n");
  EXPECT_EQ(stored(*this)["active"], "bt-remote");
}

TEST_F(RemotesProfiles, UseOnAMissingDirectoryCreatesItButWritesNoConfiguration) {
  const ProgramRun run = cli({"remotes", "use", "x"});
  EXPECT_EQ(run.status, 3);
  // Even a failing changing command leaves the directory and its commit lock file, but no
  // remotes.json.
  EXPECT_TRUE(fs::exists(dir_ / ".zentravox-commit.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "remotes.json"));
}

TEST_F(RemotesProfiles, ProfilesListAndUse) {
  install("library.json", "remotes.json");
  ProgramRun run = cli({"profiles", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["remote"], "客厅遥控器");
  EXPECT_EQ(
      answer["profiles"][0],
      nlohmann::json({{"active", true}, {"id", "p-main"}, {"keys", 7}, {"layers", 2}, {"name", "默认方案"}}));
  EXPECT_EQ(answer["profiles"][1]["active"], false);

  run = cli({"profiles", "use", "游戏"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已切换到配置方案「游戏」。\n");
  // The profile picked by name is stored as active_profile_id of the first remote, the active one.
  EXPECT_EQ(stored(*this)["remotes"][0]["active_profile_id"], "p-game");

  run = cli({"profiles", "use", "p-bt"});  // a profile of another remote is never chosen
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "当前遥控器没有配置方案「p-bt」。\n提示：用 profiles list 查看方案 id。\n");
}

TEST_F(RemotesProfiles, ProfilesWithoutAnActiveRemote) {
  // With --json the error goes to standard output under error.message, still with exit status 3.
  const ProgramRun run = cli({"--json", "profiles", "list"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(nlohmann::json::parse(run.out)["error"]["message"], "还没有添加遥控器。");
}

}  // namespace
}  // namespace zx::testing
