/*
 * HeadlessShell stands in for a windowed shell. run calls setup, sends a Ready event, drains work
 * posted to the main queue, then sends Exit and returns the status. start only records the
 * windows. Window changes, calls, scripted failures, invocations and emitted events are all
 * recorded for the tests to inspect.
 */
#include "shell/headless_shell.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zx {
namespace {

using ::testing::ElementsAre;

// "main" keeps the declaration's default visibility and "hud" starts hidden, so the tests can see
// both states.
AppContext two_windows() {
  AppContext context;
  WindowDeclaration main;
  main.label = "main";
  WindowDeclaration hud;
  hud.label = "hud";
  hud.visible = false;
  context.windows = {main, hud};
  return context;
}

// The work posted during setup runs only after Ready. The first request_exit wins, so the loop
// ends with 3 and the later 0 is ignored.
TEST(HeadlessShell, RunsSetupThenPostedWorkThenExitWithTheFirstStatusAsked) {
  HeadlessShell shell;
  std::vector<std::string> seen;
  ShellHandlers handlers;
  handlers.setup = [&](Shell& s) {
    seen.push_back("setup");
    s.post_to_main([&] { seen.push_back("first"); });
    s.post_to_main([&] {
      seen.push_back("second");
      s.request_exit(3);
      s.request_exit(0);
    });
  };
  handlers.on_run_event = [&](Shell&, const RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) seen.push_back("ready");
    if (event.kind == RunEvent::Kind::Exit) seen.push_back("exit " + std::to_string(event.exit_status));
  };
  EXPECT_EQ(shell.run(two_windows(), std::move(handlers)), 3);
  EXPECT_THAT(seen, ElementsAre("setup", "ready", "first", "second", "exit 3"));
  shell.post_to_main([&] { seen.push_back("late"); });  // dropped after the loop ended
  // pump returns how many queued tasks it ran; zero shows that the late post never ran.
  EXPECT_EQ(shell.pump(), 0u);
}

TEST(HeadlessShell, RecordsWindowStatesAndScriptedFailures) {
  HeadlessShell shell;
  shell.start(two_windows(), {});
  EXPECT_TRUE(shell.window_visible("main"));
  EXPECT_FALSE(shell.window_visible("hud"));
  // Showing an unknown label fails but still appears in calls().
  EXPECT_FALSE(shell.show_window("nowhere").has_value());
  // The scripted error comes back unchanged, the policy is not recorded as applied, and the call
  // is still logged.
  shell.fail_operation("set_activation_policy", "denied");
  EXPECT_EQ(shell.set_activation_policy(AppActivationPolicy::Accessory),
            std::unexpected(std::string("denied")));
  EXPECT_TRUE(shell.policies().empty());
  EXPECT_TRUE(shell.hide_window("main").has_value());
  EXPECT_FALSE(shell.window_visible("main"));
  EXPECT_THAT(shell.calls(),
              ElementsAre("show_window nowhere", "set_activation_policy accessory", "hide_window main"));
}

TEST(HeadlessShell, UnknownCommandsAreRejectedByTheShell) {
  HeadlessShell shell;
  ShellHandlers handlers;
  // A handler returning false leaves the command unhandled, so the shell answers with its own "not
  // found" error and dispatched is false.
  handlers.on_invocation = [](Shell&, Invocation) { return false; };
  shell.start(AppContext{}, std::move(handlers));
  const auto answer = shell.invoke("nothing", nlohmann::json::object());
  EXPECT_FALSE(answer->dispatched);
  EXPECT_EQ(answer->wait(), InvocationOutcome(std::unexpected(std::string("Command nothing not found"))));
}

TEST(HeadlessShell, KeepsOnlyTheLatestRecordsWhenBounded) {
  // With a bound of 2, five emits leave only "3" and "4".
  HeadlessShell shell(2);
  for (int i = 0; i < 5; ++i) (void)shell.emit("e", std::to_string(i));
  ASSERT_EQ(shell.events().size(), 2u);
  EXPECT_EQ(shell.events().back().payload_json, "4");
}

}  // namespace
}  // namespace zx
