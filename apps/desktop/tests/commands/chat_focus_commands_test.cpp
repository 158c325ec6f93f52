/*
 * Tests the chat-focus commands through SystemCommandTest's call helpers. A snapshot returns the
 * config together with a revision, and a save must name the revision it read; if the file changed
 * underneath, the save is refused and the file is reloaded. An unreadable file blocks saves until
 * a reload parses it. A save that changes voice_auto_focus also rewrites the active remote, writes
 * remotes.json and announces library_changed. The picker, probe and app-list commands forward to
 * the fake backend.
 */
#include "commands/chat_focus_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/library_fixtures.hpp"
#include "store/revision.hpp"
#include "system_command_fixture.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ChatFocusCommandsTest : public testing::SystemCommandTest {
 protected:
  // An active remote whose dictation focus is on, as if "remotes.json" were absent.
  void give_active_remote(bool auto_focus) {
    // Changes the engine state directly, making "r1" the only remote and the active one.
    with_engine([&](EngineState& engine) {
      Remote remote = test::make_remote("r1", "Remote");
      remote.voice.auto_focus = auto_focus;
      engine.library.remotes = {remote};
      engine.library.active = "r1";
    });
  }
  // The one app entry names no mode or enabled flag; a save fills them in as "auto" and true.
  nlohmann::json config_with(bool voice_auto_focus) {
    return {{"enabled", true},
            {"voice_auto_focus", voice_auto_focus},
            {"apps", {{"com.tencent.xinWeChat", {{"name", "WeChat"}}}}}};
  }
  // The page's save: the settings, on the revision it read with them.
  InvocationOutcome save_as_read(const nlohmann::json& config) {
    // Two calls: it reads the current revision with a snapshot, then saves on it, so it is refused
    // only if the file changes between them.
    return call("save_chat_focus_config",
                {{"config", config}, {"expectedRevision", call_json("get_chat_focus_snapshot")["revision"]}});
  }
  // Counts every shell event whose payload contains the text anywhere, not just events of that
  // exact type.
  std::size_t library_events() const {
    std::size_t count = 0;
    for (const auto& event : shell_->events())
      if (event.payload_json.find("library_changed") != std::string::npos) ++count;
    return count;
  }
};

// With no file, the snapshot gives defaults and the revision "missing", and a save on "missing"
// creates the file. The returned revision equals chat_focus_revision over the config directory,
// and each saved app is forgotten once in the backend.
TEST_F(ChatFocusCommandsTest, SnapshotBeforeAndAfterASave) {
  EXPECT_EQ(call("get_chat_focus_snapshot").value(),
            R"({"config":{"enabled":false,"voice_auto_focus":true,"apps":{}},"revision":"missing"})");
  const auto revision =
      call_json("save_chat_focus_config", {{"config", config_with(true)}, {"expectedRevision", "missing"}});
  ASSERT_TRUE(revision.is_string());
  EXPECT_EQ(revision.get<std::string>(), chat_focus_revision(config()).value());
  const auto after = call_json("get_chat_focus_snapshot");
  EXPECT_EQ(after["revision"], revision);
  EXPECT_THAT(
      call("get_chat_focus_snapshot").value(),
      HasSubstr(R"("apps":{"com.tencent.xinWeChat":{"name":"WeChat","mode":"auto","enabled":true}}})"));
  EXPECT_THAT(backend_->calls_of("forget_chat_app"),
              ElementsAre(testing::FakeCall{"forget_chat_app", {"com.tencent.xinWeChat"}}));
}

// "0123" does not match "missing", so nothing is created and the backend is not called.
TEST_F(ChatFocusCommandsTest, StaleRevisionWritesNothing) {
  const auto answer =
      call("save_chat_focus_config", {{"config", config_with(true)}, {"expectedRevision", "0123"}});
  EXPECT_EQ(answer, InvocationOutcome(
                        std::unexpected(std::string("保存聊天输入框设置失败：配置文件已被其他程序或操作修改，"
                                                    "现已载入其最新内容；请在最新内容上重新操作一次"))));
  EXPECT_FALSE(std::filesystem::exists(config() / "chat-focus.json"));
  EXPECT_TRUE(backend_->calls_of("forget_chat_app").empty());
}

// The first save keeps auto_focus true, so only chat-focus.json is written and no event is sent;
// flipping it writes remotes.json, announces once and updates the engine's remote.
TEST_F(ChatFocusCommandsTest, FlippingDictationFocusSavesBothFilesAndAnnouncesTheLibrary) {
  give_active_remote(true);
  ASSERT_TRUE(save_as_read(config_with(true)));  // unchanged: one file
  EXPECT_FALSE(std::filesystem::exists(config() / "remotes.json"));
  EXPECT_EQ(library_events(), 0u);
  const auto flipped = save_as_read(config_with(false));
  ASSERT_TRUE(flipped) << flipped.error();
  EXPECT_TRUE(std::filesystem::exists(config() / "remotes.json"));
  EXPECT_EQ(library_events(), 1u);
  with_engine([](EngineState& engine) { EXPECT_FALSE(engine.library.remotes[0].voice.auto_focus); });
}

TEST_F(ChatFocusCommandsTest, UnreadableFileBlocksUntilAReloadSucceeds) {
  write_file(config() / "chat-focus.json", "{broken");
  // The runtime is rebuilt so that its load reads the broken file.
  make_runtime(backend_);
  const auto snapshot = call("get_chat_focus_snapshot");
  ASSERT_FALSE(snapshot);
  EXPECT_THAT(snapshot.error(), HasSubstr("读取 chat-focus.json 失败"));
  // A save naming no revision is refused with the blocking text, and the broken file is left as it
  // was.
  const auto save = call("save_chat_focus_config", {{"config", config_with(true)}});
  ASSERT_FALSE(save);
  EXPECT_THAT(save.error(), HasSubstr("。为避免覆盖原文件，已阻止保存；请先备份或修复 chat-focus.json。"));
  EXPECT_EQ(read_file(config() / "chat-focus.json"), "{broken");
  EXPECT_FALSE(call("reload_chat_focus_snapshot"));
  // Once the file parses, the reload returns it with voice_auto_focus filled in as true, and
  // snapshots and saves work again.
  write_file(config() / "chat-focus.json", R"({"enabled": true, "apps": {}})");
  EXPECT_EQ(call("reload_chat_focus_config").value(),
            R"({"enabled":true,"voice_auto_focus":true,"apps":{}})");
  EXPECT_TRUE(call("get_chat_focus_snapshot"));
  EXPECT_TRUE(save_as_read(config_with(true)));
}

// Another program (a hand edit) changes the settings file: the page's next save is refused and writes
// nothing, the program takes the file over and tells the windows, and a save on what it then shows lands.
// A save naming no revision may create the file, never replace it.
TEST_F(ChatFocusCommandsTest, AHandEditIsTakenOverAndTheNextSaveLands) {
  // Taken before the first save, so this revision is already stale once that save lands.
  const auto read = call_json("get_chat_focus_snapshot")["revision"];
  ASSERT_TRUE(save_as_read(config_with(true)));
  const std::string edited = R"({"enabled": false, "voice_auto_focus": true, "apps": {}})";
  write_file(config() / "chat-focus.json", edited);
  const std::size_t events = library_events();

  // The file exists now, and a save without a revision may not replace it.
  EXPECT_FALSE(call("save_chat_focus_config", {{"config", config_with(true)}}));
  // Besides refusing, this save reloads the hand-edited file: the event count grows and the
  // snapshot shows enabled false.
  const auto refused =
      call("save_chat_focus_config", {{"config", config_with(true)}, {"expectedRevision", read}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "保存聊天输入框设置失败：配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操"
            "作一次");
  EXPECT_EQ(read_file(config() / "chat-focus.json"), edited);
  EXPECT_GT(library_events(), events);
  EXPECT_EQ(call_json("get_chat_focus_snapshot")["config"]["enabled"], false);

  ASSERT_TRUE(save_as_read(config_with(true)));
  EXPECT_EQ(call_json("get_chat_focus_snapshot")["config"]["enabled"], true);
}

// Missing fields default to enabled false, voice_auto_focus true and mode "auto", and a null
// history_spec is accepted. An app entry with no fields is rejected, and a wrongly typed enabled
// is refused by the dispatcher with its invalid-args text.
TEST_F(ChatFocusCommandsTest, ConfigArgumentDefaultsAndShapes) {
  auto config = read_chat_focus_config_argument(
      nlohmann::json{{"apps", {{"exe:foo.exe", {{"name", "Foo"}, {"history_spec", nullptr}}}}}});
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->enabled);
  EXPECT_TRUE(config->voice_auto_focus);
  EXPECT_EQ(config->apps.at("exe:foo.exe").mode, "auto");
  EXPECT_FALSE(
      read_chat_focus_config_argument(nlohmann::json{{"apps", {{"a.b", nlohmann::json::object()}}}}));
  const auto answer = call("save_chat_focus_config", {{"config", {{"enabled", "yes"}}}});
  ASSERT_FALSE(answer);
  EXPECT_THAT(answer.error(), HasSubstr("invalid args `config` for command `save_chat_focus_config`"));
}

// Until the backend has statuses the list is empty; each status is written with the keys app,
// code, message and at_ms.
TEST_F(ChatFocusCommandsTest, StatusListIsEmptyBeforeAnyRequest) {
  EXPECT_EQ(call_json("get_chat_focus_status").dump(), "[]");
  backend_->answers().chat_focus_statuses = {{"com.a", "restored", "已聚焦聊天输入框", 17}};
  EXPECT_EQ(call("get_chat_focus_status").value(),
            R"([{"app":"com.a","code":"restored","message":"已聚焦聊天输入框","at_ms":17}])");
}

// A delay of 25000 ms is capped, and the clock records a 10000 ms sleep. Empty fields of the spec
// are left out of the JSON.
TEST_F(ChatFocusCommandsTest, PickWaitsAtMostTenSecondsAndProbeOpsChooseTheOperation) {
  backend_->answers().picked = PickedUiElement{"com.a", UiElementSpec{"", "AXButton", "", "sig"}};
  EXPECT_EQ(call_json("pick_ui_element", {{"delayMs", 25000}}).dump(),
            R"({"application":"com.a","spec":{"role":"AXButton","signature":"sig"}})");
  EXPECT_THAT(clock_.sleeps(), ::testing::Contains(10000u));
  EXPECT_EQ(call_json("probe_ui_element", {{"op", "Focus"}, {"targetApp", nullptr}}), nullptr);
  EXPECT_THAT(backend_->calls_of("probe_ui_element_at_mouse"),
              ElementsAre(testing::FakeCall{"probe_ui_element_at_mouse", {"<none>", "0"}}));
  (void)call("probe_ui_element", {{"op", "history"}, {"targetApp", "com.a"}});
  // Op "history" goes to learn_chat_history_area instead of the mouse probe.
  EXPECT_EQ(backend_->calls_of("learn_chat_history_area").size(), 1u);
  EXPECT_EQ(call_json("get_foreground_app"), nullptr);
}

TEST_F(ChatFocusCommandsTest, ApplicationListsAndPaths) {
  backend_->answers().running_apps = {{"com.a", "A", 12}};
  EXPECT_EQ(call_json("list_running_apps").dump(), R"([{"app_id":"com.a","name":"A","pid":12}])");
  EXPECT_TRUE(call_json("list_launchable_apps").is_array());
  // With the fake backend's default answers the dialog gives an empty string.
  EXPECT_EQ(call_json("pick_path_dialog", {{"kind", "app"}}), "");
  EXPECT_FALSE(call("list_app_menus"));  // "application" is required
}

}  // namespace
}  // namespace zx
