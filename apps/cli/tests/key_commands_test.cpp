// `keys list/set/clear` against the real file store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Keys = CliProgramTest;

// Reads remotes.json directly, bypassing the CLI, and returns the button at index in the first
// remote's first profile.
nlohmann::json stored_button(const CliProgramTest& test, std::size_t index) {
  return nlohmann::json::parse(
      read_whole_file(test.dir_ / "remotes.json"))["remotes"][0]["profiles"][0]["buttons"][index];
}

TEST_F(Keys, ListShowsEveryButtonWithCodesAndGestures) {
  install("library.json", "remotes.json");
  const ProgramRun run = cli({"keys", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["remote"], "客厅遥控器");
  EXPECT_EQ(answer["profile"], nlohmann::json({{"id", "p-main"}, {"name", "默认方案"}}));
  // The fixture's profile has seven buttons. Index 1 has an action only for tap, so double and
  // hold are null.
  ASSERT_EQ(answer["keys"].size(), 7u);
  // "code" is the first entry of "codes", and tap shows the stored action object.
  EXPECT_EQ(answer["keys"][1], nlohmann::json({{"code", "hid:7:40"},
                                               {"codes", {"hid:7:40", "hid:7:88"}},
                                               {"configurable", true},
                                               {"double", nullptr},
                                               {"hold", nullptr},
                                               {"id", "btn-ok"},
                                               {"name", "OK"},
                                               {"role", "ok"},
                                               {"tap", {{"keys", {"enter"}}, {"kind", "shortcut"}}}}));
  EXPECT_EQ(answer["keys"][3]["configurable"], false);
  // A button with no codes reports an empty "code" and an empty "codes" array.
  EXPECT_EQ(answer["keys"][6]["code"], "");
  EXPECT_EQ(answer["keys"][6]["codes"], nlohmann::json::array());
}

TEST_F(Keys, SetHoldRepeatOnAButtonWithoutTapWarns) {
  install("library.json", "remotes.json");
  // Setting hold to repeat_single while tap has no repeatable action still succeeds (status 0),
  // but a warning is added to the message.
  ProgramRun run = cli({"keys", "set", "A", "--gesture", "hold", "--action", "\"repeat_single\""});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "「A」(hold) 已更新。提示：当前「单击」未配置可连发的动作，请同时为 --gesture tap "
            "设置按键/常见操作/文本动作后才会生效。\n");
  // The bare string action "repeat_single" is stored under long_action as an object with only
  // "kind".
  EXPECT_EQ(stored_button(*this, 0)["long_action"], nlohmann::json({{"kind", "repeat_single"}}));

  // The button is found by its id "btn-a" here rather than by its name, with --action placed
  // before the key. Now that tap has a shortcut, the answer carries no warning.
  run = cli({"--json", "keys", "set", "--action", R"({"kind":"shortcut","keys":["cmd","s"]})", "btn-a"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  EXPECT_EQ(answer["message"], "「A」(tap) 已更新。");
  EXPECT_FALSE(answer.contains("warning"));
  EXPECT_EQ(answer["changed"], true);
  EXPECT_EQ(answer["dry_run"], false);
}

// The configuration kept in a dotfiles folder and linked into the configuration directory: the write
// goes to the linked file, which keeps its owner-only mode, and the link stays.
TEST_F(Keys, SetWritesThroughALinkedLibraryAndKeepsItsMode) {
  const fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(dir_);
  fs::copy_file(fixture_path("library.json"), dotfiles / "remotes.json");
  fs::permissions(dotfiles / "remotes.json", fs::perms::owner_read | fs::perms::owner_write);
  // remotes.json in the configuration directory is a relative symlink to a file with owner read
  // and write only.
  fs::create_symlink("../dotfiles/remotes.json", dir_ / "remotes.json");

  const ProgramRun run = cli({"keys", "set", "A", "--action", R"({"kind":"shortcut","keys":["cmd","s"]})"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "「A」(tap) 已更新。\n");

  // The link itself survives the write: its target path is unchanged and the new action lands in
  // the linked file.
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "remotes.json")));
  EXPECT_EQ(fs::read_symlink(dir_ / "remotes.json"), "../dotfiles/remotes.json");
  EXPECT_EQ(nlohmann::json::parse(read_whole_file(
                dotfiles / "remotes.json"))["remotes"][0]["profiles"][0]["buttons"][0]["action"],
            nlohmann::json({{"keys", {"cmd", "s"}}, {"kind", "shortcut"}}));
  // The linked file keeps its owner-only mode after being replaced.
  EXPECT_EQ(fs::status(dotfiles / "remotes.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary ".tmp-" file or ".pending" file is left behind in either folder.
  for (const fs::path& folder : {dir_, dotfiles}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      EXPECT_FALSE(name.ends_with(".pending")) << name;
    }
  }
}

TEST_F(Keys, MouseOnTapClearsTheOtherGestures) {
  install("library.json", "remotes.json");
  // First gives OK a double-tap action, so the next step has something to clear.
  ASSERT_EQ(cli({"keys", "set", "OK", "--gesture", "double", "--action", "\"cheat_sheet\""}).status, 0);
  const ProgramRun run = cli({"keys", "set", "OK", "--action", R"({"kind":"mouse","target":"left"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "「OK」(tap) 已更新。\n");
  const auto button = stored_button(*this, 1);
  EXPECT_EQ(button["action"], nlohmann::json({{"kind", "mouse"}, {"target", "left"}}));
  // Binding a mouse button to tap resets double_action to kind none instead of refusing the
  // change.
  EXPECT_EQ(button["double_action"], nlohmann::json({{"kind", "none"}}));
}

TEST_F(Keys, LookupIsExactAndTheFirstMatchWins) {
  install("library.json", "remotes.json");
  // Lookup is case-sensitive: "a" does not match the button named "A", giving status 3 and a hint
  // toward keys list.
  ProgramRun run = cli({"keys", "set", "a", "--action", "\"voice\""});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "当前方案里没有键「a」。\n提示：用 keys list 查看键 id 或准确名称。\n");
  // Two buttons share the name "同名". Only the first one (index 4) changes, and index 5 keeps kind
  // none.
  run = cli({"keys", "set", "同名", "--action", "\"cheat_sheet\""});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(stored_button(*this, 4)["action"], nlohmann::json({{"kind", "cheat_sheet"}}));
  EXPECT_EQ(stored_button(*this, 5)["action"], nlohmann::json({{"kind", "none"}}));
}

TEST_F(Keys, FixedKeysCannotBeSetButCanBeCleared) {
  install("library.json", "remotes.json");
  // The fixed key tv-power is refused for set with status 4 and no hint line. The following clear
  // of its tap is allowed.
  ProgramRun run = cli({"keys", "set", "tv-power", "--action", "\"voice\""});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "「电源」是禁配键，不能配置。\n");
  run = cli({"keys", "clear", "tv-power"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "「电源」(tap) 已清除。\n");
}

TEST_F(Keys, ClearEmptiesOneGestureOnly) {
  install("library.json", "remotes.json");
  // Hold is set first so the test can show that clearing tap leaves it alone.
  ASSERT_EQ(cli({"keys", "set", "OK", "--gesture", "hold", "--action", "\"cheat_sheet\""}).status, 0);
  const ProgramRun run = cli({"--json", "keys", "clear", "OK"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["changed"], true);
  const auto button = stored_button(*this, 1);
  // With no --gesture, clear empties only tap, and a cleared gesture is stored as kind none.
  EXPECT_EQ(button["action"], nlohmann::json({{"kind", "none"}}));
  EXPECT_EQ(button["long_action"], nlohmann::json({{"kind", "cheat_sheet"}}));
  // Clearing what is already empty still answers a change.
  EXPECT_EQ(cli({"keys", "clear", "OK", "--gesture", "double"}).status, 0);
}

TEST_F(Keys, ArgumentErrorsComeBeforeTheDirectoryIsTouched) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Action text that is not JSON or has the wrong shape exits with 2, while a valid action used
  // with the wrong gesture exits with 4. Only message prefixes are checked, since the rest carries
  // details.
  const std::vector<Case> cases = {
      {{"keys", "set", "A", "--action", "shortcut"}, 2, "动作不是有效的 JSON："},
      {{"keys", "set", "A", "--action", "[1]"}, 2, "动作字段无效："},
      {{"keys", "set", "A", "--action", "{\"kind\":\"voice\",\"spec\":[]}"},
       2,
       "动作字段无效：当前动作类型包含多余配置"},
      {{"keys", "set", "A", "--action", "\"repeat_single\""},
       4,
       "「连发单击动作」只能用于长按手势。\n提示：请使用 --gesture hold。\n"},
      {{"keys", "set", "A", "--gesture", "double", "--action", "\"voice\""},
       4,
       "双击和长按不支持语音或鼠标按键动作。\n提示：请使用 --gesture tap。\n"},
      {{"keys", "set", "A", "--gesture", "tap", "--action", "\"hold_single\""},
       4,
       "「按住不放」只能用于长按手势。"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back();
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    // dir_ is never created, so these checks all run before the store is opened.
    EXPECT_FALSE(fs::exists(dir_)) << c.args.back();
  }
}

TEST_F(Keys, MissingDirectoryOrLibrary) {
  ProgramRun run = cli({"keys", "list"});
  // keys list on a missing directory exits with 3 and does not create it.
  EXPECT_EQ(run.status, 3);
  EXPECT_FALSE(fs::exists(dir_));
  run = cli({"keys", "clear", "A"});
  EXPECT_EQ(run.status, 3);
  // keys clear also exits with 3 but does create the directory and its lock file, without writing
  // remotes.json.
  EXPECT_EQ(run.err, "还没有添加遥控器。\n提示：先在主程序里添加遥控器。\n");
  EXPECT_TRUE(fs::exists(dir_ / ".zentravox-commit.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "remotes.json"));
}

TEST_F(Keys, TheLibraryCheckRefusesWhatTheCommandAccepts) {
  install("library.json", "remotes.json");
  // A mouse action on tap makes any later hold action invalid at the library check.
  ASSERT_EQ(cli({"keys", "set", "A", "--action", R"({"kind":"mouse","target":"left"})"}).status, 0);
  const auto before = snapshot();
  ProgramRun run = cli({"--dry-run", "keys", "set", "A", "--gesture", "hold", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 4);
  // The dry run still runs the library check and refuses with 4 and the check's reason.
  EXPECT_EQ(run.err, "配置校验失败：绑定鼠标按键后不能同时设置双击或长按\n");
  run = cli({"keys", "set", "A", "--gesture", "hold", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 5);
  // The real run gets past the argument checks and fails when saving, exiting with 5 and the
  // write-failure prefix. The snapshot shows the file left as it was.
  EXPECT_EQ(run.err, "写入配置失败：绑定鼠标按键后不能同时设置双击或长按\n提示：检查目录写权限。\n");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace zx::testing
