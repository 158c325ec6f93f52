// The program's frame, run as a user would: parsing, help and version, the directory rule, printing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Entry = CliProgramTest;

TEST_F(Entry, NoArgumentsPrintsTheRootHelpOnStandardError) {
  // With no arguments at all, the root help goes to standard error with status 2, and standard
  // output stays empty.
  const ProgramRun run = raw({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(
      run.err.find("Zentravox 配置命令行：查看和修改遥控器、配置方案与按键动作。只读写配置，不发送按键。"),
      std::string::npos);
  EXPECT_NE(run.err.find("--config-dir DIR"), std::string::npos);
  EXPECT_NE(run.err.find("查看当前遥控器、配置方案和连接概况"), std::string::npos);
}

TEST_F(Entry, VersionAndHelpGoToStandardOutput) {
  // Version output stays plain text on standard output even with --json, and the exit status is 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"-V"}, {"--json", "--version"}}) {
    const ProgramRun run = raw(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "zentravox-cli 1.0.0\n");
    EXPECT_EQ(run.err, "");
  }
  const ProgramRun help = raw({"keys", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("查看、设置或清除按键动作"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

TEST_F(Entry, EveryCommandsHelpListsTheGlobalOptions) {
  const std::vector<std::vector<std::string>> commands = {
      {"status"},           {"remotes"},           {"remotes", "use"}, {"profiles", "list"},
      {"keys", "set"},      {"keys", "clear"},     {"layers", "set"},  {"layers", "clear"},
      {"actions", "kinds"}, {"config", "validate"}};
  // Each entry is copied so that appending --help leaves the list unchanged. The append also
  // guarantees args[1] exists for the failure message.
  for (std::vector<std::string> args : commands) {
    args.push_back("--help");
    const ProgramRun run = raw(args);
    EXPECT_EQ(run.status, 0) << args[0];
    for (const char* global : {"--json", "--dry-run", "--config-dir DIR", "配置目录（默认与主程序相同）"}) {
      EXPECT_NE(run.out.find(global), std::string::npos)
          << args[0] << " " << args[1] << ": " << global << "\n"
          << run.out;
    }
  }
  const ProgramRun keys_set = raw({"keys", "set", "--help"});
  EXPECT_NE(keys_set.out.find("Usage: zentravox-cli keys set [OPTIONS] <KEY> --action ACTION\n"),
            std::string::npos)
      << keys_set.out;
  // The help shows the gesture's default value inline.
  EXPECT_NE(keys_set.out.find("=tap"), std::string::npos) << keys_set.out;  // the gesture's default
  const ProgramRun layers_set = raw({"layers", "set", "--help"});
  EXPECT_NE(layers_set.out.find("<APP> <KEY> --action ACTION\n"), std::string::npos) << layers_set.out;
}

TEST_F(Entry, AGroupWithNothingAfterItPrintsItsHelp) {
  for (const char* group : {"remotes", "profiles", "keys", "layers", "actions", "config"}) {
    const ProgramRun run = raw({"--json", group});
    EXPECT_EQ(run.status, 2) << group;
    EXPECT_EQ(run.out, "") << group;
    EXPECT_NE(run.err.find(std::string("zentravox-cli ") + group), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
  }
  const ProgramRun keys = raw({"keys"});
  EXPECT_NE(keys.err.find("查看、设置或清除按键动作"), std::string::npos);
  for (const char* sub : {"list", "set", "clear"}) EXPECT_NE(keys.err.find(sub), std::string::npos);
}

TEST_F(Entry, ParseFailuresGoToStandardErrorWithStatus2EvenWithJson) {
  const std::vector<std::vector<std::string>> cases = {
      {"keys", "--json"},                                          // missing subcommand, not the help
      {"bogus"},                                                   // unknown command
      {"--json", "status", "--bogus"},                             // unknown option
      {"remotes", "list", "extra"},                                // surplus positional
      {"remotes", "use"},                                          // missing positional
      {"keys", "set", "A"},                                        // missing --action
      {"keys", "set", "A", "--action", "{}", "--gesture", "Tap"},  // exact gesture names only
      {"keys", "clear", "\xff"},                                   // text that is not UTF-8
      {"--config-dir", "", "status"},                              // empty path
      {"config", "export-backup"},                                 // not a command of this client
  };
  // Every parse failure gives status 2, leaves standard output empty and prints usage to standard
  // error, whether or not --json is present.
  for (const auto& args : cases) {
    const ProgramRun run = raw(args);
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.out, "") << args.front();
    EXPECT_NE(run.err.find("Usage: zentravox-cli"), std::string::npos) << run.err;
  }
  // The invalid-gesture message lists the accepted choices exactly.
  EXPECT_NE(raw({"keys", "set", "A", "--action", "{}", "--gesture", "Tap"}).err.find("{tap,double,hold}"),
            std::string::npos);
  EXPECT_NE(raw({"keys", "set", "A"}).err.find("--action"), std::string::npos);
  EXPECT_EQ(raw({"keys", "--json"}).err.find("查看、设置或清除按键动作"), std::string::npos);
}

TEST_F(Entry, StatusOnAMissingDirectoryIsTheEmptySummaryAndCreatesNothing) {
  // status prints its summary as JSON even without --json, with members in ascending key order.
  // Every field is null or 0 when no directory exists.
  const ProgramRun run = cli({"status"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\n  \"config_source\": null,\n  \"mode\": \"offline\",\n  \"ok\": true,\n  \"profile\": null,\n"
            "  \"remote\": null,\n  \"remotes\": 0\n}\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Entry, GlobalOptionsWorkBeforeAndAfterTheSubcommand) {
  const ProgramRun before = raw({"--json", "--config-dir", dir_.string(), "keys", "list"});
  const ProgramRun after = raw({"keys", "list", "--config-dir", dir_.string(), "--json"});
  // Status 3 is the "no remotes yet" error, and the output is the same whether the global options
  // come first or last.
  EXPECT_EQ(before.status, 3);
  EXPECT_EQ(before.out, after.out);
  EXPECT_EQ(before.status, after.status);
}

TEST_F(Entry, ErrorsWithJsonAreOneObjectOnStandardOutput) {
  const ProgramRun run = cli({"--json", "keys", "list"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "");
  // The error code inside the object matches the exit status, 3, and standard error stays empty.
  EXPECT_EQ(run.out,
            "{\n  \"error\": {\n    \"code\": 3,\n    \"hint\": \"先在主程序里添加遥控器。\",\n"
            "    \"message\": \"还没有添加遥控器。\"\n  },\n  \"mode\": \"offline\",\n  \"ok\": false\n}\n");
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Entry, ErrorsInTextModeGoToStandardErrorWithTheHintOnASecondLine) {
  const ProgramRun run = cli({"keys", "list"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "还没有添加遥控器。\n提示：先在主程序里添加遥控器。\n");
}

TEST_F(Entry, TheDefaultDirectoryFollowsHome) {
  // HOME unset: ".zentravox" in the working directory; HOME empty: the default path relative to it.
  fs::create_directories(root_ / ".zentravox");
  std::ofstream(root_ / ".zentravox" / "remotes.json") << "not json";
  // With HOME unset, the program reads .zentravox in the working directory. That file holds "not
  // json", so reading it fails with status 5.
  const ProgramRun unset = raw({"config", "validate"}, {{"HOME", std::nullopt}});
  EXPECT_EQ(unset.status, 5) << unset.err;
  EXPECT_EQ(unset.err.rfind("无法读取配置：", 0), 0u) << unset.err;

  const fs::path relative = root_ / "Library" / "Application Support" / "Zentravox";
  fs::create_directories(relative);
  std::ofstream(relative / "remotes.json") << "[]";
  // With HOME empty, the default path is taken relative to the working directory. The file there
  // holds "[]", which parses as JSON but is still refused with status 5.
  const ProgramRun empty = raw({"config", "validate"}, {{"HOME", ""}});
  EXPECT_EQ(empty.status, 5) << empty.err;

  // With HOME pointing at a directory that does not exist, validate succeeds and creates nothing
  // there.
  const ProgramRun home = raw({"--json", "config", "validate"}, {{"HOME", (root_ / "elsewhere").string()}});
  EXPECT_EQ(home.status, 0) << home.err;
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST_F(Entry, ActionKindsIsTheFullCatalogueWhateverTheDirectoryHolds) {
  // A broken remotes.json does not affect the catalogue. Text mode, --json and --dry-run all print
  // the same full object.
  write("remotes.json", "{ broken");
  const ProgramRun text = cli({"actions", "kinds"});
  const ProgramRun json = cli({"--dry-run", "actions", "kinds", "--json"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, json.out);
  const auto catalogue = nlohmann::json::parse(json.out);
  EXPECT_EQ(catalogue["kinds"].size(), 23u);
  EXPECT_EQ(catalogue["common_targets"].size(), 58u);
  EXPECT_EQ(catalogue["common_targets"].back(),
            nlohmann::json({{"name", "打开任务管理器"}, {"target", "task_manager"}}));
  EXPECT_EQ(catalogue["keys"].size(), 37u);
  EXPECT_EQ(catalogue["modifiers"],
            nlohmann::json({"ctrl", "alt", "shift", "cmd", "rctrl", "ralt", "rshift", "rcmd"}));
  EXPECT_EQ(catalogue["mouse_targets"], nlohmann::json({"left", "right", "middle"}));
  EXPECT_EQ(catalogue["example"], nlohmann::json({{"kind", "shortcut"}, {"keys", {"cmd", "s"}}}));
  EXPECT_EQ(catalogue["ok"], true);
  EXPECT_EQ(catalogue["mode"], "offline");
  // Members print in ascending key order.
  EXPECT_LT(json.out.find("\"common_targets\""), json.out.find("\"example\""));
  EXPECT_LT(json.out.find("\"mouse_targets\""), json.out.find("\"ok\""));
}

}  // namespace
}  // namespace zx::testing
