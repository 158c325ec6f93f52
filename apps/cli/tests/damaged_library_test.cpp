// A "remotes.json" that no longer reads (cut short by a crash, a sync tool or a hand edit): every command
// that meets it names the same way out, and following that way out works. The other hints (validate,
// restore a backup) lead back to the same file: the import refuses to run on it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Json = nlohmann::json;

class DamagedLibrary : public CliProgramTest {
 protected:
  void SetUp() override {
    CliProgramTest::SetUp();
    // The default folder has a space in its name; a quote checks the hint's command further.
    dir_ = root_ / "Application Support" / "Zentra'vox";
    install("library.json", "remotes.json");
    ASSERT_EQ(cli({"config", "export-backup", "--out", (root_ / "backup.json").string()}).status, 0);
    const std::string whole = read("remotes.json");
    damaged_ = whole.substr(0, whole.size() / 2);
    write("remotes.json", damaged_);
  }

  // The hint line of a failure printed in text mode.
  static std::string hint_of(const ProgramRun& run) {
    const std::string marker = "\n提示：";
    const auto at = run.err.find(marker);
    if (at == std::string::npos) return {};
    return run.err.substr(at + marker.size(), run.err.size() - at - marker.size() - 1);
  }

  std::string damaged_;
};

const std::vector<std::vector<std::string>>& commands_meeting_the_file() {
  static const std::vector<std::vector<std::string>> commands = {
      {"config", "validate"},
      {"keys", "list"},
      {"keys", "set", "A", "--action", R"({"kind":"shortcut","keys":["cmd","s"]})"},
      {"remotes", "use", "bt-remote"},
      {"config", "export-backup", "--out", "out.json"},
      {"config", "import-backup", "--file", "backup.json"},
  };
  return commands;
}

TEST_F(DamagedLibrary, EveryCommandNamesTheWayOutAndFollowingItWorks) {
  std::string hint;
  for (const auto& args : commands_meeting_the_file()) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const ProgramRun run = cli(args);
    EXPECT_EQ(run.status, 5) << run.err;
    const std::string this_hint = hint_of(run);
    EXPECT_NE(this_hint.find("「重新检测」"), std::string::npos) << this_hint;
    EXPECT_NE(this_hint.find("「备份原文件并重置」"), std::string::npos) << this_hint;
    if (hint.empty()) hint = this_hint;
    EXPECT_EQ(this_hint, hint) << "one way out, whichever command met the file";
  }
  EXPECT_EQ(read("remotes.json"), damaged_);

  // The hint's command, as a user would paste it into a shell.
  const auto start = hint.find("mv ");
  ASSERT_NE(start, std::string::npos) << hint;
  const std::string command = hint.substr(start, hint.find("，", start) - start);
  const ProgramRun moved = run_program("/bin/sh", {"-c", command}, root_);
  ASSERT_EQ(moved.status, 0) << command << "\n" << moved.err;
  EXPECT_EQ(read("remotes.json.bad"), damaged_);

  const ProgramRun restored = cli({"--json", "config", "import-backup", "--file", "backup.json"});
  ASSERT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(Json::parse(restored.out)["summary"]["imported_remotes"], 2);
  EXPECT_EQ(Json::parse(cli({"--json", "config", "validate"}).out)["remotes"], 2);
}

// Where the failure is not the library's own file (here an older file it would be converted from), moving
// "remotes.json" aside is no way out: the usual hints stay.
TEST_F(DamagedLibrary, OtherLoadFailuresKeepTheirHints) {
  fs::remove(dir_ / "remotes.json");
  write("profiles.json", "{\"version\": 1, \"profiles\": [");
  struct Case {
    std::vector<std::string> args;
    std::string hint;
  };
  const Case cases[] = {
      {{"config", "validate"}, "请检查配置目录或先恢复备份。"},
      {{"remotes", "use", "bt-remote"}, "先运行 config validate 查看详情。"},
      {{"config", "export-backup", "--out", "out.json"}, "先运行 config validate 查看详情。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun run = cli(c.args);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(hint_of(run), c.hint) << run.err;
  }
}

}  // namespace
}  // namespace zx::testing
