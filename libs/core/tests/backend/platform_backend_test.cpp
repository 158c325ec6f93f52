/*
 * Tests PlatformBackend's default answers and its focus_ui_element logic through FakeBackend.
 * FakeBackend records each call as a name plus string arguments, returns scripted answers and can
 * be told to fail. The frontmost check compares bundle ids trimmed and ignoring ASCII case. A
 * missing or blank frontmost app refuses without activating anything, and a blank application
 * skips the check.
 */
#include "backend/platform_backend.hpp"

#include <gtest/gtest.h>

#include "support/fake_backend.hpp"

namespace {

using zx::UiElementSpec;
using zx::testing::FakeBackend;
using zx::testing::FakeCall;

// Builds a fixed UiElementSpec whose role can vary; its last field is 64 'a' characters.
UiElementSpec spec(std::string role = "AXTextArea") {
  return {"Chat", role, "", std::string(64, 'a')};
}

// The qualified PlatformBackend:: calls bypass any FakeBackend override, so they pin the base
// class answers.
TEST(PlatformBackendDefaults, AnswerAsTheMacDoes) {
  FakeBackend backend;
  const zx::PlatformBackend& base = backend;
  EXPECT_EQ(base.PlatformBackend::platform_name(), "darwin");
  EXPECT_EQ(base.PlatformBackend::app_switcher_modifier_held(), std::nullopt);
  EXPECT_EQ(base.PlatformBackend::virtual_mic_in_use(), std::nullopt);
  EXPECT_FALSE(base.set_voice_take_dir(std::nullopt));
  EXPECT_FALSE(base.set_voice_take_dir(std::string("/tmp/takes")));
  EXPECT_EQ(base.self_test_virtual_mic(std::nullopt).error(), "当前系统暂不支持检查虚拟声卡");
  EXPECT_EQ(base.install_virtual_mic_driver().error(), "当前系统安装包已内置虚拟麦克风，无需单独安装。");
  EXPECT_EQ(base.takeover_exclusive_keys(0x0416, 0x0602, std::string("x"), true).value(),
            "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。");
  // With no ids the answer is exactly the backend's exclusive_keys_notice text.
  EXPECT_EQ(base.takeover_exclusive_keys(std::nullopt, std::nullopt, std::nullopt, false).value(),
            *backend.exclusive_keys_notice());
  EXPECT_TRUE(base.confirm_exclusive_keys(true).has_value());
  EXPECT_TRUE(base.confirm_exclusive_keys(false).has_value());
}

// A different frontmost app gives Ok(false), not an error, and neither activation nor text focus
// is attempted.
TEST(FocusUiElement, RefusesWhenTheApplicationIsNotFrontmost) {
  FakeBackend backend;
  backend.answers().frontmost_bundle_id = "com.other.app";
  auto result = backend.focus_ui_element(std::string("com.tencent.xinWeChat"), spec());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_TRUE(backend.calls_of("activate_ui_element").empty());
  EXPECT_TRUE(backend.calls_of("focus_text_input").empty());

  // An unknown frontmost app and a whitespace-only one refuse the same way.
  backend.answers().frontmost_bundle_id.reset();
  EXPECT_FALSE(backend.focus_ui_element(std::string("com.tencent.xinWeChat"), spec()).value());
  backend.answers().frontmost_bundle_id = "  ";
  EXPECT_FALSE(backend.focus_ui_element(std::string("com.tencent.xinWeChat"), spec()).value());
  EXPECT_TRUE(backend.calls_of("activate_ui_element").empty());
}

TEST(FocusUiElement, MatchesTheFrontmostAppIgnoringAsciiCaseAndFocusesTheSpec) {
  FakeBackend backend;
  backend.answers().frontmost_bundle_id = "com.tencent.xinwechat";
  // Example: " COM.Tencent.xinWeChat " is trimmed and case-folded, so it matches the frontmost
  // "com.tencent.xinwechat".
  auto result = backend.focus_ui_element(std::string(" COM.Tencent.xinWeChat "), spec());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  // The application is passed on untrimmed, with the focus operation.
  const auto calls = backend.calls_of("activate_ui_element");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], " COM.Tencent.xinWeChat ");
  EXPECT_EQ(calls[0].args[1], "1");

  // A failure of activate_ui_element surfaces as the error of focus_ui_element with its message
  // unchanged.
  backend.fail_once("activate_ui_element", "控件不见了");
  auto failed = backend.focus_ui_element(std::string("com.tencent.xinwechat"), spec());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "控件不见了");
}

TEST(FocusUiElement, BlankApplicationSkipsTheFrontmostCheck) {
  FakeBackend backend;
  backend.answers().focus_text_input = true;
  // Three spaces count as blank, so the frontmost app is never asked and the focus_text_input
  // answer is returned.
  EXPECT_TRUE(backend.focus_ui_element(std::string("   "), std::nullopt).value());
  EXPECT_TRUE(backend.calls_of("frontmost_bundle_id").empty());
  EXPECT_EQ(backend.calls_of("focus_text_input").size(), 1u);
}

TEST(FocusUiElement, WithoutSpecAnswersFocusTextInput) {
  FakeBackend backend;
  backend.answers().focus_text_input = false;
  // Without a spec, the result is focus_text_input's answer or its scripted error.
  EXPECT_FALSE(backend.focus_ui_element_spec(std::nullopt).value());
  backend.fail_once("focus_text_input", "没有权限");
  EXPECT_EQ(backend.focus_ui_element_spec(std::nullopt).error(), "没有权限");
  // With a spec and no application: activate with an empty application.
  EXPECT_TRUE(backend.focus_ui_element_spec(spec()).value());
  EXPECT_EQ(backend.calls_of("activate_ui_element").at(0).args[0], "");
}

// fail makes every later call fail until clear_failures, while fail_once affects only the next
// call. Failed calls are still recorded.
TEST(FakeBackend, RecordsCallsInOrderAndScriptsFailures) {
  FakeBackend backend("linux");
  EXPECT_EQ(backend.platform_name(), "linux");
  backend.set_platform_name("darwin");
  EXPECT_EQ(backend.platform_name(), "darwin");
  // Recording starts from an empty list here, so only the calls below are compared.
  backend.clear_calls();

  EXPECT_TRUE(backend.press_key_combo({"cmd", "c"}).has_value());
  backend.fail("type_text", "辅助功能未授权");
  EXPECT_EQ(backend.type_text("你好", true).error(), "辅助功能未授权");
  EXPECT_EQ(backend.type_text("again", false).error(), "辅助功能未授权");
  backend.fail_once("type_text", "一次");
  EXPECT_EQ(backend.type_text("x", false).error(), "一次");
  backend.clear_failures();
  EXPECT_TRUE(backend.type_text("ok", false).has_value());
  EXPECT_TRUE(backend.hold_key_combo({"shift"}, true).has_value());

  const std::vector<std::string> expected = {"press_key_combo", "type_text", "type_text",
                                             "type_text",       "type_text", "hold_key_combo"};
  EXPECT_EQ(backend.call_names(), expected);
  // Arguments are recorded as strings: a key combo is joined with "+" and booleans become "true"
  // or "false".
  EXPECT_EQ(backend.calls().front(), (FakeCall{"press_key_combo", {"cmd+c"}}));
  EXPECT_EQ(backend.calls().at(1), (FakeCall{"type_text", {"你好", "true"}}));
  EXPECT_EQ(backend.calls().back(), (FakeCall{"hold_key_combo", {"shift", "true"}}));
}

}  // namespace
