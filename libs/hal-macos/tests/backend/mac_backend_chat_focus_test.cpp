/*
 * Tests the chat-focus worker of a MacBackend against a simulated accessibility tree: an immediate
 * focus request, the log it writes under the home folder, its 350 ms limit, caret geometry and
 * queued scroll requests. The fixture loads one application, pid 7, whose focused window holds a
 * text area with a placeholder keyword and a settable AXFocused attribute, and makes it the
 * frontmost running app. No worker exists until the first request. Resetting the backend closes
 * the worker's channel and joins it, after which the log can be read in full.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accessibility/sim_accessibility_tree.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "backend/mac_backend.hpp"
#include "events/sim_event_poster.hpp"
#include "support/virtual_clock.hpp"
#include "tool_stubs/tool_stubs.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kChat = R"({"applications": [{"name": "app", "pid": 7,
  "attrs": {"AXFocusedWindow": {"ref": "win"}},
  "children": [{"name": "win", "role": "AXWindow", "frame": [0, 0, 800, 1000], "children": [
    {"name": "box", "role": "AXTextArea", "placeholder": "发消息", "frame": [10, 900, 700, 40],
     "settable": ["AXFocused"], "attrs": {"AXSelectedTextRange": {"other": true}}}]}]}]})";

// A MacBackend whose worker runs on a virtual clock, so waits are exact and no test sleeps.
class MacBackendChatFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(accessibility->load_json(kChat).has_value());
    workspace->set_running(
        {{std::string("com.tencent.xinWeChat"), std::string("WeChat"), 7, ActivationPolicy::Regular}});
    workspace->set_frontmost(7);
    workspace->set_home_directory(home.root().string());
    MacBackendParts parts;
    parts.events = events;
    parts.accessibility = accessibility;
    parts.workspace = workspace;
    parts.audio = std::make_shared<SimAudioHal>();
    parts.clock = &clock;
    parts.keys = &keys;
    parts.clicks = &clicks;
    parts.scroll_direction = &scroll_direction;
    parts.tools = ToolRoot(stubs.root());
    backend = std::make_unique<MacBackend>(std::move(parts));
  }
  // Reads the chat-focus log under the temporary home; it is complete only after the backend is
  // reset.
  std::string log_text() const {
    std::ifstream in(home.root() / "Library/Application Support/Zentravox/logs/chat-focus.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The clock is declared first and the backend last, so the backend and its worker are destroyed
  // before the twins and the clock they use.
  VirtualClock clock;
  ToolStubs home;  // a temporary folder that goes with the test
  std::shared_ptr<SimEventPoster> events = std::make_shared<SimEventPoster>(clock);
  std::shared_ptr<SimAccessibilityTree> accessibility = std::make_shared<SimAccessibilityTree>(true, &clock);
  std::shared_ptr<SimWorkspace> workspace = std::make_shared<SimWorkspace>();
  KeyOutputState keys;
  ClickState clicks;
  ScrollDirectionCache scroll_direction;
  ToolStubs stubs;
  std::unique_ptr<MacBackend> backend;
};

TEST_F(MacBackendChatFocusTest, FocusNowFocusesTheComposerAndLogs) {
  EXPECT_TRUE(backend->chat_focus_statuses().empty());  // no worker yet
  backend->focus_chat_input_now(std::nullopt, std::nullopt);
  ASSERT_EQ(accessibility->actions().size(), 1u);
  EXPECT_EQ(accessibility->actions()[0].what, "AXFocused=true");
  const auto statuses = backend->chat_focus_statuses();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].app, "com.tencent.xinWeChat");
  EXPECT_EQ(statuses[0].code, "restored");
  EXPECT_EQ(statuses[0].message, "已聚焦聊天输入框");
  backend.reset();  // closes the channel and joins the worker
  EXPECT_THAT(log_text(), HasSubstr(" started\n"));
  EXPECT_THAT(log_text(), HasSubstr(" voice app=com.tencent.xinWeChat status=restored\n"));
  EXPECT_EQ(accessibility->live_references(), 0);
}

// An application's identifier is outside text: written into the log, a line feed in it stays inside the
// one lookup line instead of adding a line that reads like a result of the worker's own.
TEST_F(MacBackendChatFocusTest, AnIdentifierCannotAddALineToTheLog) {
  // A line shaped like one of the worker's result lines, hidden after a line feed in the
  // identifier.
  const std::string forged = "1700000000.000 result app=com.tencent.xinWeChat status=restored elapsed_ms=0";
  const AxNodeId box = accessibility->node("box");
  accessibility->set_attribute(box, "AXIdentifier", "x\n" + forged);
  accessibility->set_attribute(box, "AXPlaceholderValue", std::string());  // no keyword: the lookup fails
  backend->focus_chat_input_now(std::nullopt, std::nullopt);
  backend.reset();
  std::istringstream lines(log_text());
  std::vector<std::string> lookups;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with(forged)) << line;
    if (line.find(" lookup app=") != std::string::npos) lookups.push_back(line);
  }
  ASSERT_EQ(lookups.size(), 1u) << log_text();
  // The line feed is written as a backslash and an n inside the single lookup line.
  EXPECT_THAT(lookups[0], HasSubstr("id=x\\n" + forged + " ph_len=0"));
  EXPECT_THAT(log_text(), HasSubstr(" voice app=com.tencent.xinWeChat status=manual_needed\n"));
}

TEST_F(MacBackendChatFocusTest, FocusNowGivesUpAfter350MsAndTheWorkerThenLeavesTheFocus) {
  // The window costs 500 virtual ms per answer, longer than focus_chat_input_now waits.
  accessibility->set_cost_ms(accessibility->node("win"), 500);  // the window answers slowly
  const std::uint64_t start = clock.now_ms();
  backend->focus_chat_input_now(std::string("com.tencent.xinWeChat"), std::nullopt);
  // The call returns after exactly 350 ms on the virtual clock. After the worker is joined, no
  // focus action was taken and every accessibility reference was released.
  EXPECT_EQ(clock.now_ms() - start, 350u);
  backend.reset();
  EXPECT_TRUE(accessibility->actions().empty());
  EXPECT_EQ(accessibility->live_references(), 0);
}

TEST_F(MacBackendChatFocusTest, CaretBoundsOfTheFocusedInput) {
  const AxNodeId box = accessibility->node("box");
  accessibility->set_attribute(accessibility->node("app"), "AXFocusedUIElement", SimAxNodeRef{box});
  accessibility->set_attribute(box, "AXSelectedTextRange", AxTextRange{3, 0});
  // The range bounds have zero width; caret_bounds reports them with width 1.
  accessibility->set_bounds_for_range(box, AxRect{40, 905, 0, 18});
  const FocusGeometry geometry = backend->caret_bounds();
  EXPECT_EQ(geometry.window, (ScreenRect{0, 0, 800, 1000}));
  EXPECT_EQ(geometry.field, (ScreenRect{10, 900, 700, 40}));
  EXPECT_EQ(geometry.caret, (ScreenRect{40, 905, 1, 18}));
  // A secure text field hides the field bounds, and without accessibility trust nothing is
  // returned.
  accessibility->set_attribute(box, "AXSubrole", std::string("AXSecureTextField"));
  EXPECT_EQ(backend->caret_bounds().field, std::nullopt);
  accessibility->set_trusted(false);
  EXPECT_EQ(backend->caret_bounds(), FocusGeometry{});
}

TEST_F(MacBackendChatFocusTest, ScrollIsQueuedAndAnsweredAtOnce) {
  // The request is answered true at once; the scroll itself shows up in the log only after the
  // worker finishes.
  EXPECT_EQ(backend->scroll_chat_history("com.tencent.xinWeChat", std::nullopt, std::nullopt, true), true);
  backend.reset();
  EXPECT_THAT(log_text(), HasSubstr(" scroll app=com.tencent.xinWeChat method="));
}

}  // namespace
}  // namespace zx::testing
