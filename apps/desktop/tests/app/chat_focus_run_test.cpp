// Chat focus in the running program: the settings saved through the command, the chat application coming
// to the front on the accessibility and workspace twins, the program's own tick asking the MacBackend's
// worker, and the outcome in the status command and in "chat-focus.log" under HOME. Real clock and threads.

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "accessibility/sim_accessibility_tree.hpp"
#include "app/desktop_extensions.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "backend/mac_backend.hpp"
#include "desktop_test_support.hpp"
#include "events/sim_event_poster.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;

// One application with pid 31 whose focused window holds a text area with a settable AXFocused.
// The pid must match the one passed to set_running and set_frontmost below.
constexpr std::string_view kWeChat = R"({"applications": [{"name": "app", "pid": 31,
  "attrs": {"AXFocusedWindow": {"ref": "win"}},
  "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 800, 1000], "children": [
    {"name": "box", "role": "AXTextArea", "placeholder": "发消息", "frame": [10, 900, 700, 40],
     "settable": ["AXFocused"]}]}]}]})";

TEST(ChatFocusRun, SavedApplicationComingToTheFrontGetsItsComposerFocused) {
  test::ScratchDir scratch;
  const std::filesystem::path home = scratch.path() / "home";
  std::filesystem::create_directories(home);
  std::optional<std::string> old_home;
  if (const char* old = std::getenv("HOME")) old_home = old;
  ::setenv("HOME", home.c_str(), 1);

  auto clock = std::make_shared<StartRelativeClock>(system_clock());
  auto accessibility = std::make_shared<SimAccessibilityTree>(true);
  ASSERT_TRUE(accessibility->load_json(kWeChat).has_value());
  auto workspace = std::make_shared<SimWorkspace>();
  workspace->set_home_directory(home.string());
  KeyOutputState keys;
  ClickState clicks;
  ScrollDirectionCache scroll_direction;
  MacBackendParts parts;
  parts.events = std::make_shared<SimEventPoster>(*clock);
  parts.accessibility = accessibility;
  parts.workspace = workspace;
  parts.audio = std::make_shared<SimAudioHal>();
  parts.clock = clock.get();
  parts.keys = &keys;
  parts.clicks = &clicks;
  parts.scroll_direction = &scroll_direction;
  // The program's own tick (it polls the front application and asks for focus); no input sources.
  DesktopExtensions extensions;
  // Only the tick is taken from the defaults; every other extension stays empty.
  extensions.tick = default_desktop_extensions().tick;
  {
    test::RunningDesktop desktop(scratch.path() / "config", extensions, true, {}, {},
                                 std::make_shared<MacBackend>(parts), clock);
    // Waits for the command's answer. On failure it records the command name and returns null JSON
    // instead of parsing, so later checks fail rather than throw.
    auto call = [&](const std::string& name, nlohmann::json args) {
      auto answer = desktop.shell().invoke(name, std::move(args))->wait();
      EXPECT_TRUE(answer && *answer) << name;
      return answer && *answer ? nlohmann::json::parse(**answer) : nlohmann::json();
    };
    const nlohmann::json config = {
        {"enabled", true},
        {"voice_auto_focus", true},
        {"apps", {{"com.tencent.xinWeChat", {{"name", "WeChat"}, {"mode", "auto"}, {"enabled", true}}}}}};
    // A null expectedRevision makes this a first save. The revision string it returns is kept for
    // the stale save below.
    const auto revision = call("save_chat_focus_config", {{"config", config}, {"expectedRevision", nullptr}});
    ASSERT_TRUE(revision.is_string());

    // Making pid 31 the front application is what the program's tick reacts to.
    workspace->set_running(
        {{std::string("com.tencent.xinWeChat"), std::string("WeChat"), 31, ActivationPolicy::Regular}});
    workspace->set_frontmost(31);
    // Asks the status command repeatedly, for up to 20 s of real time, until there is exactly one
    // entry and its code is "restored".
    EXPECT_TRUE(test::eventually(
        [&] {
          const auto statuses = call("get_chat_focus_status", nlohmann::json::object());
          return statuses.is_array() && statuses.size() == 1 && statuses[0]["code"] == "restored";
        },
        std::chrono::seconds(20)));
    // Exactly one accessibility action was taken, so the composer was focused once.
    EXPECT_EQ(accessibility->actions().size(), 1u);

    // An edit from outside since the save: a save based on the old revision is refused as stale.
    std::ofstream(scratch.path() / "config" / "chat-focus.json") << R"({"enabled": false, "apps": {}})";
    EXPECT_FALSE(
        call("reload_chat_focus_snapshot", nlohmann::json::object())["config"]["enabled"].get<bool>());
    // The save is based on the revision from the first save, which is now outdated. The answer
    // arrives but holds an error.
    const auto stale = desktop.shell()
                           .invoke("save_chat_focus_config",
                                   nlohmann::json{{"config", config}, {"expectedRevision", revision}})
                           ->wait();
    ASSERT_TRUE(stale && !*stale);
    EXPECT_EQ(stale->error(),
              "保存聊天输入框设置失败：配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新"
              "操作一次");
    desktop.stop(0);
  }
  std::ifstream in(home / "Library/Application Support/Zentravox/logs/chat-focus.log");
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The log must show both the attempt line and the result line for the chat application.
  EXPECT_THAT(log, HasSubstr(" attempt app=com.tencent.xinWeChat learned=false\n"));
  EXPECT_THAT(log, HasSubstr(" result app=com.tencent.xinWeChat status=restored elapsed_ms="));
  if (old_home) ::setenv("HOME", old_home->c_str(), 1);
}

}  // namespace
}  // namespace zx
