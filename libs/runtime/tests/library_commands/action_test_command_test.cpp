/*
 * Checks test_action, which reads an action from the command's arguments, validates it and hands
 * it to the engine's action executor under the button id "test". A recording executor stands in
 * for the real one and a counting publisher tallies the published notifications, so the test can
 * tell which inputs reach execution. Argument errors come back prefixed with the command and
 * argument names, while a key rejected later is reported without that prefix.
 */
#include "library_commands/action_test_command.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_state.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

// Executor that records each button id and action kind it receives, then reports success with one
// non-error toast. So each performed action yields exactly one published notification.
class RecordingActions final : public ActionExecutor {
 public:
  bool perform_action_with_toast(EngineState&, std::string_view button_id, const Action& action,
                                 std::uint64_t, const PlatformBackend&,
                                 UiNotifications& notifications) override {
    performed.emplace_back(button_id, action.kind);
    notifications.push_back(ToastNote{"done", false});
    return true;
  }
  std::vector<std::pair<std::string, ActionKind>> performed;
};

class NullPublisher final : public UiPublisher {
 public:
  // Tallies notifications across every publish instead of showing them.
  void publish_ui_events(const UiNotifications& notifications) override { count += notifications.size(); }
  std::size_t count = 0;
};

TEST(ActionTestCommand, ReadsChecksAndPerformsUnderTheTestKey) {
  EngineState state;
  auto actions = std::make_shared<RecordingActions>();
  state.hooks.actions = actions;
  SharedEngine engine(std::move(state));
  NullPublisher publisher;
  SourceHandles sources;
  testing::FakeBackend backend;
  LibraryCommandRuntime runtime{engine, publisher, sources, backend, {}};

  const std::string prefix = "invalid args `action` for command `test_action`: ";
  struct Case {
    const char* name;
    nlohmann::json args;
    std::string error;  // empty: answers null
  };
  const Case cases[] = {
      {"none performs nothing", {{"action", {{"kind", "none"}}}}, ""},
      {"missing argument", nlohmann::json::object(), prefix + "missing field"},
      {"enter only with text",
       {{"action", {{"kind", "shortcut"}, {"keys", {"a"}}, {"enter", true}}}},
       prefix + "只有输入文本支持自动回车"},
      {"unknown kind", {{"action", {{"kind", "teleport"}}}}, prefix + "未知动作类型"},
      {"spec on a shortcut",
       {{"action", {{"kind", "shortcut"}, {"keys", {"a"}}, {"spec", {{"x", 1}}}}}},
       prefix + "当前动作类型包含多余配置"},
  };
  for (const Case& c : cases) {
    // Every case runs against the same runtime, so the executor's record accumulates across the
    // loop.
    const auto result = test_action(c.args, runtime, 100);
    if (c.error.empty()) {
      EXPECT_EQ(result, std::string("null")) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
  // Only the first case passes validation. It is therefore the single action the executor saw,
  // under button id "test", and its one toast is the only notification published.
  ASSERT_EQ(actions->performed.size(), 1u);
  EXPECT_EQ(actions->performed[0].first, "test");
  EXPECT_EQ(publisher.count, 1u);

  // An unknown key is refused outside argument parsing, so the error lacks the invalid-args prefix
  // and nothing reaches the executor.
  const auto refused =
      test_action({{"action", {{"kind", "shortcut"}, {"keys", {"no_such_key"}}}}}, runtime, 200);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().starts_with("invalid args")) << refused.error();
  EXPECT_EQ(actions->performed.size(), 1u);
}

}  // namespace
}  // namespace zx
