// `layers list/set/clear` against the real file store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli_test_support.hpp"

namespace zx::testing {
namespace {

using Layers = CliProgramTest;

// Reads remotes.json straight from disk, so the assertions see what a command saved, not what it
// printed. It looks only at the first remote's first profile.
nlohmann::json stored_layers(const CliProgramTest& test) {
  return nlohmann::json::parse(
      read_whole_file(test.dir_ / "remotes.json"))["remotes"][0]["profiles"][0]["app_layers"];
}

TEST_F(Layers, List) {
  install("library.json", "remotes.json");
  const ProgramRun run = cli({"layers", "list"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto answer = nlohmann::json::parse(run.out);
  // The listing names the profile (id and name) but has no remote member at all.
  EXPECT_FALSE(answer.contains("remote"));
  EXPECT_EQ(answer["profile"], nlohmann::json({{"id", "p-main"}, {"name", "默认方案"}}));
  EXPECT_EQ(answer["layers"][0], nlohmann::json({{"app", "com.example.Editor"},
                                                 {"enabled", true},
                                                 {"id", "layer-2"},
                                                 {"name", "编辑器"},
                                                 {"overrides", 1}}));
  EXPECT_EQ(answer["layers"][1]["overrides"], 0);

  // Switching the active profile to p-game makes the listing follow it. The result is an empty
  // array, not a missing member.
  ASSERT_EQ(cli({"profiles", "use", "p-game"}).status, 0);
  EXPECT_EQ(nlohmann::json::parse(cli({"layers", "list"}).out)["layers"], nlohmann::json::array());
}

TEST_F(Layers, SetOnAnExistingLayerMatchesTheAppIdIgnoringCase) {
  install("library.json", "remotes.json");
  // The app id is typed in a different case from the stored "com.example.Editor", and the key is
  // given by its label "OK", which resolves to btn-ok.
  const ProgramRun run = cli({"layers", "set", "COM.example.editor", "OK", "--gesture", "double", "--action",
                              "\"cheat_sheet\"", "--name", "ignored"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The message echoes the app id as typed, while the stored layer keeps its own spelling.
  EXPECT_EQ(run.out, "已设置应用层「COM.example.editor」的按键覆盖。\n");
  const auto layers = stored_layers(*this);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]["app_id"], "com.example.Editor");
  // Because the layer already exists, --name "ignored" is dropped and the layer's name stays
  // unchanged.
  EXPECT_EQ(layers[0]["name"], "编辑器");
  EXPECT_EQ(layers[0]["overrides"]["btn-ok"], nlohmann::json({{"double", {{"kind", "cheat_sheet"}}}}));
}

TEST_F(Layers, SetCreatesALayerWithTheSmallestFreeId) {
  install("library.json", "remotes.json");
  // The profile holds "layer-2" and "layer-3": counting would give "layer-3" again.
  ProgramRun run =
      cli({"layers", "set", " com.other.App ", "A", "--action", "\"cheat_sheet\"", "--name", "  "});
  // The app id " com.other.App " is trimmed. The blank --name "  " falls back to the app id. The
  // new layer is appended at index 2 and takes layer-1.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已设置应用层「com.other.App」的按键覆盖。\n");
  auto layers = stored_layers(*this);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[2]["id"], "layer-1");
  EXPECT_EQ(layers[2]["app_id"], "com.other.App");
  EXPECT_EQ(layers[2]["name"], "com.other.App");
  EXPECT_EQ(layers[2]["enabled"], true);

  // Now layer-1, layer-2 and layer-3 are all taken, so the smallest free id is layer-4. The name "
  // 第三 " is stored trimmed as "第三".
  run = cli({"layers", "set", "com.third.App", "A", "--action", "\"cheat_sheet\"", "--name", " 第三 "});
  ASSERT_EQ(run.status, 0) << run.err;
  layers = stored_layers(*this);
  EXPECT_EQ(layers[3]["id"], "layer-4");
  EXPECT_EQ(layers[3]["name"], "第三");
}

// Nothing is installed here, so these refusals happen before any file is read. Status 4 marks bad
// input, and dir_ is still never created.
TEST_F(Layers, SetChecksItsArgumentsFirst) {
  ProgramRun run = cli({"layers", "set", "not an id", "A", "--action", "\"voice\""});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err.rfind("应用标识「not an id」无效：", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\n提示：macOS 用 Bundle ID，Windows 用 exe:程序名.exe。\n"), std::string::npos);
  // Without --gesture the default is not hold, so repeat_single is refused and the hint asks for
  // --gesture hold.
  run = cli({"layers", "set", "com.a.b", "A", "--action", "\"repeat_single\""});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "「连发单击动作」和「按住不放」只能用于长按手势。\n提示：请使用 --gesture hold。\n");
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(Layers, TheLibraryCheckJudgesWhatTheLayerRuleLetsThrough) {
  install("library.json", "remotes.json");
  const auto before = snapshot();
  ProgramRun run =
      cli({"--dry-run", "layers", "set", "com.a.b", "A", "--gesture", "double", "--action", "\"voice\""});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "配置校验失败：双击和长按不支持语音动作\n");
  run = cli({"layers", "set", "com.a.b", "语音", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "写入配置失败：固定按键不支持应用层覆盖\n提示：检查目录写权限。\n");
  // The fixed keys, known by their id, are refused alike.
  run = cli({"--dry-run", "layers", "set", "com.a.b", "tv-power", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "配置校验失败：固定按键不支持应用层覆盖\n");
  run = cli({"layers", "set", "com.a.b", "电源", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "写入配置失败：固定按键不支持应用层覆盖\n提示：检查目录写权限。\n");
  // An unknown key is a lookup failure, status 3. Across every refusal in this test the snapshot
  // stays the same.
  run = cli({"layers", "set", "com.a.b", "nope", "--action", "\"cheat_sheet\""});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "当前方案里没有键「nope」。\n");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Layers, ClearByAppIdOrLayerId) {
  install("library.json", "remotes.json");
  ProgramRun run = cli({"layers", "clear", "COM.EXAMPLE.EDITOR", "A"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已清除应用层「COM.EXAMPLE.EDITOR」的按键覆盖。\n");
  EXPECT_EQ(stored_layers(*this)[0]["overrides"]["btn-a"],
            nlohmann::json({{"long", {{"kind", "text"}, {"text", "hi"}}}}));

  // Clearing hold on btn-a empties that key, so the key itself disappears and overrides becomes an
  // empty object, while the layer stays.
  run = cli({"layers", "clear", "layer-2", "btn-a", "--gesture", "hold"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已清除应用层「layer-2」的按键覆盖。\n");
  auto layers = stored_layers(*this);
  ASSERT_EQ(layers.size(), 2u);  // the layer stays, without overrides
  EXPECT_EQ(layers[0]["overrides"], nlohmann::json::object());

  // The app id " EXE:Editor.EXE " is trimmed and lowercased, and the message shows it in that
  // normalised form.
  run = cli({"layers", "clear", " EXE:Editor.EXE ", "A"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "已清除应用层「exe:editor.exe」的按键覆盖。\n");

  // An app with no layer and a known layer with an unknown key both give status 3, each with its
  // own message.
  run = cli({"layers", "clear", "com.none", "A"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "当前方案没有「com.none」的应用层。\n提示：用 layers list 查看已有的应用层。\n");
  run = cli({"layers", "clear", "layer-2", "nope"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "当前方案里没有键「nope」。\n");
}

}  // namespace
}  // namespace zx::testing
