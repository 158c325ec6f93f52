/*
 * Tests a whole desktop run driven in-process through test::RunningDesktop. It covers a headless
 * start, the control channel answering a status request, the channel file being removed at the end
 * even while the channel is busy, and the HUD focus log using the probe handed to the run. Each
 * test uses a ScratchDir as the configuration directory. It ends the run with stop or end_run and
 * compares their result with the status it asked for.
 */
#include "app/desktop_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "accessibility/sim_accessibility_tree.hpp"
#include "base/unique_fd.hpp"
#include "channel/channel_info.hpp"
#include "channel/control_client.hpp"
#include "desktop_test_support.hpp"
#include "hud/hud_focus_probe.hpp"
#include "shell/main_window.hpp"
#include "shell/ui_events.hpp"
#include "ui_events/desktop_publish_steps.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;

// A plain start shows the main window but not the HUD, creates the instance lock file, and answers
// "status" with online mode and zero remotes.
TEST(DesktopRun, StartsHeadlessServesStatusAndEndsWithTheRequestedStatus) {
  test::ScratchDir dir;
  test::RunningDesktop desktop(dir.path());
  ASSERT_TRUE(desktop.shell().window(kMainWindow).has_value());
  EXPECT_TRUE(desktop.shell().window_visible(kMainWindow));
  EXPECT_FALSE(desktop.shell().window_visible(kHudWindow));
  EXPECT_TRUE(std::filesystem::exists(dir / ".zentravox-instance.lock"));

  // The reply is nested: the outer value reports whether the request went through, the inner one
  // whether a reply came back, and ok reports the reply's own result.
  const auto reply = send_control_request(dir.path(), "status", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_TRUE(reply->has_value());
  EXPECT_TRUE((*reply)->ok);
  EXPECT_EQ((*reply)->payload["mode"], "online");
  EXPECT_EQ((*reply)->payload["remotes"], 0);

  // Stopping also sets the runtime's shutting_down flag.
  EXPECT_EQ(desktop.stop(0), 0);
  EXPECT_TRUE(desktop.runtime().shutting_down->load());
}

// The control channel's thread may be busy with a client that says nothing (it waits up to 5 s for its
// line) when the run ends; the channel file goes all the same, before the process would end.
TEST(DesktopRun, TheChannelFileIsGoneWhenTheRunEndsWhateverTheChannelDoes) {
  test::ScratchDir dir;
  test::RunningDesktop desktop(dir.path());
  const auto file = dir / ".cli-channel.json";
  const auto info = read_channel_info(test::read_bytes(file).value_or(""));
  ASSERT_TRUE(info.has_value());
  // Opens a raw TCP connection to the port named in the channel file and never sends a line, so
  // the channel's thread stays blocked waiting on it.
  UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(info->port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(silent.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Time for the channel's thread to take the connection and start waiting for its line.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // end_run must still return the requested status and remove the channel file while that thread
  // is waiting.
  EXPECT_EQ(desktop.end_run(0), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DesktopRun, TheHudFocusLogAsksTheProbeTheRunRegistered) {
  test::ScratchDir dir;
  auto tree = std::make_shared<SimAccessibilityTree>(true);
  ASSERT_TRUE(tree->load_json(R"({"applications": [{"pid": 501, "attrs": {"AXFocusedUIElement": {"ref": "f"}},
      "children": [{"name": "f", "role": "AXTextField"}]}]})"));
  auto workspace = std::make_shared<SimWorkspace>();
  // The frontmost bundle id set here is what the log line reports as front=.
  workspace->set_frontmost_bundle_id("com.example.notes");
  DesktopExtensions extensions;
  extensions.ui_steps = desktop_publish_steps();
  // The run gets the desktop's UI publish steps and a probe built over the simulated tree and
  // workspace, so the HUD log line must come from this probe.
  test::RunningDesktop desktop(dir.path(), extensions, false,
                               std::make_shared<AxHudFocusProbe>(tree, workspace));

  // Publishing a HUD change is what makes the run write a line to logs/hud.log under the
  // configuration directory.
  publish_ui_events(desktop.shell(), UiNotifications{HudChanged{NineKeyHud{}}});
  const auto log_path = dir.path() / "logs" / "hud.log";
  std::string text;
  // Polls until the file ends with a newline, meaning a whole line has been written. text keeps
  // the last read so the failure message can show it.
  ASSERT_TRUE(test::eventually([&] {
    std::ifstream in(log_path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return text.ends_with("\n");
  })) << text;
  // The values come from the simulated workspace and tree: pid 501, a text field role, and an
  // empty subrole because the element has none.
  EXPECT_TRUE(text.ends_with(" front=com.example.notes pid=501 trusted=true role=AXTextField subrole=\n"))
      << text;
  EXPECT_EQ(desktop.stop(0), 0);
}

}  // namespace
}  // namespace zx
