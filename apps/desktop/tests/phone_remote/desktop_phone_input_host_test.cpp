/*
 * Drives DesktopPhoneInputHost against simulated parts and reads back what it did: the synthetic
 * events posted to SimEventPoster, the calls recorded by FakeBackend, and the command lines
 * captured by the tool stubs. The fixture hands the host the backend plus a MacBackendParts bundle
 * that points at its own clock, key, click and tool state, so every test works on one shared set.
 * The cases cover keys, media keys, pointer moves, buttons and the wheel, system shortcuts, window
 * and named actions, opening targets, the clipboard and icons, each with the error text it gives
 * when event creation, permission or a tool fails.
 */
#include "phone_remote/desktop_phone_input_host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/sim_event_poster.hpp"
#include "keys/key_output.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"
#include "tool_stubs/tool_stubs.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {
namespace {

using testing::FakeCall;

class DesktopPhoneInputHostTest : public ::testing::Test {
 protected:
  DesktopPhoneInputHostTest()
      : backend_(std::make_shared<testing::FakeBackend>()),
        events_(std::make_shared<SimEventPoster>(clock_)),
        workspace_(std::make_shared<SimWorkspace>()),
        host_(backend_, parts()) {}

  // The bundle holds raw pointers to the fixture's clock, key and click state, so those members
  // must outlive host_.
  MacBackendParts parts() {
    MacBackendParts p;
    p.events = events_;
    p.workspace = workspace_;
    p.clock = &clock_;
    p.keys = &keys_;
    p.clicks = &clicks_;
    p.tools = ToolRoot(tools_.root());
    return p;
  }

  // Keeps only the event from each record, so tests can index events in posting order.
  std::vector<SyntheticEvent> posted() {
    std::vector<SyntheticEvent> out;
    for (const auto& p : events_->posted()) out.push_back(p.event);
    return out;
  }

  // These are declared before the shared pointers and host_ so they are built first: events_ takes
  // clock_ in its constructor, and parts() takes their addresses while host_ is being built.
  testing::FakeClock clock_;
  KeyOutputState keys_;
  ClickState clicks_;
  testing::ToolStubs tools_;
  std::shared_ptr<testing::FakeBackend> backend_;
  std::shared_ptr<SimEventPoster> events_;
  std::shared_ptr<SimWorkspace> workspace_;
  DesktopPhoneInputHost host_;
};

TEST_F(DesktopPhoneInputHostTest, KeyEventsCarryModifierAndKeyClassFlags) {
  // Each key call posts one event, down or up as given, with the key's code and flag bits built
  // from the named modifiers.
  ASSERT_TRUE(host_.key_event("c", true, {"cmd", "shift"}));
  ASSERT_TRUE(host_.key_event("up", false, {"ctrl"}));
  ASSERT_TRUE(host_.key_event("f05", true, {}));
  const auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, kEventKeyDown);
  EXPECT_EQ(events[0].key_code, 8);
  EXPECT_EQ(events[0].flags, 0x12000au);
  EXPECT_EQ(events[1].type, kEventKeyUp);
  EXPECT_EQ(events[1].key_code, 126);
  // The arrow key's flags combine the control bits with an extra key-class mask.
  EXPECT_EQ(events[1].flags, 0x40001u | 0xa00000u);
  EXPECT_EQ(events[2].key_code, 96);  // F5
  // Keys the host cannot map are refused without posting an event, and the error text ends with
  // the key's own name.
  for (const std::string_view key : {"print_screen", "f21", "nope"}) {
    const auto refused = host_.key_event(key, true, {});
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), "macOS 不支持此按键：" + std::string(key));
  }
  // When the keyboard event cannot be created, the error asks for the accessibility permission
  // instead of naming the key.
  events_->set_creation_fails(EventClass::Keyboard, true);
  EXPECT_EQ(host_.key_event("a", true, {}).error(),
            "无法创建键盘事件，请确认已在「辅助功能」里允许 Zentravox");
}

TEST_F(DesktopPhoneInputHostTest, MediaKeysPostTheSystemDefinedPair) {
  // One media key posts two system-defined events of subtype 8: a down with data1 0xa00 and an up
  // with data1 0xb00, the up carrying data2 −1.
  ASSERT_TRUE(host_.media_key(0));
  const auto events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, kEventSystemDefined);
  EXPECT_EQ(events[0].system.subtype, 8);
  EXPECT_EQ(events[0].system.data1, 0xa00);
  EXPECT_EQ(events[0].system.modifier_flags, 0xa00u);
  EXPECT_EQ(events[1].system.data1, 0xb00);
  EXPECT_EQ(events[1].system.data2, -1);
  ASSERT_TRUE(host_.media_key(2));
  // Key 2 puts 7 in data1's upper 16 bits over the same low part, so the key index is mapped to a
  // different code before posting.
  EXPECT_EQ(posted()[2].system.data1, (7 << 16) | 0xa00);
  // The permission check comes before the event class lookup: with the class still missing,
  // revoking the permission turns the error into the permission one.
  events_->set_system_defined_class_missing(true);
  EXPECT_EQ(host_.media_key(3).error(), "无法初始化媒体键事件");
  backend_->answers().permission_status.accessibility_granted = false;
  EXPECT_EQ(host_.media_key(3).error(), "请先在「辅助功能」里允许 Zentravox");
}

TEST_F(DesktopPhoneInputHostTest, PointerStaysOnTheNearestDisplayAndDrags) {
  events_->set_displays({{0.0, 0.0, 1440.0, 900.0}});
  events_->set_pointer({1400.0, 300.0});
  // A 5000-point move from x 1400 is clamped to 1439, the display's last column (0 + 1440 − 1);
  // the delta field still carries the full 5000, and pointer_location reports the clamped point.
  ASSERT_TRUE(host_.move_pointer(5000, 0, 255));
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, kEventMouseMoved);
  EXPECT_EQ(events[0].location, (ScreenPoint{1439.0, 300.0}));
  EXPECT_EQ(events[0].integer_field(kFieldMouseDeltaX), 5000);
  EXPECT_EQ(host_.pointer_location(), (std::pair<double, double>{1439.0, 300.0}));
  // With a third argument of 1 the move becomes a right-button drag (type 7), while 255 above gave
  // a plain move.
  ASSERT_TRUE(host_.move_pointer(-10, 4, 1));
  EXPECT_EQ(posted()[1].type, 7u);  // right dragged
  EXPECT_EQ(posted()[1].mouse_button, kMouseButtonRight);
  // Two displays: the nearer clamped point wins.
  EXPECT_EQ(clamp_to_displays({2000.0, 100.0}, {{0, 0, 1440, 900}, {1440, 0, 500, 500}}),
            (ScreenPoint{1939.0, 100.0}));
  // For (2000, 100), the first display clamps to 1439, 561 away, and the second to 1939, only 61
  // away, so the second wins; with a zero-width display the point comes back unchanged.
  EXPECT_EQ(clamp_to_displays({5.0, 5.0}, {{0, 0, 0, 900}}), (ScreenPoint{5.0, 5.0}));
}

TEST_F(DesktopPhoneInputHostTest, ButtonsAndWheel) {
  // Button 1 gives a right-button down and button 7 an other-button up on the centre button; a
  // click count of 0 is still posted as click state 1.
  ASSERT_TRUE(host_.press_pointer_button(1, true, 0));
  ASSERT_TRUE(host_.press_pointer_button(7, false, 2));
  // The second argument goes on the first wheel axis and the first argument on integer field 12.
  ASSERT_TRUE(host_.scroll_pointer(-2, 3));
  const auto events = posted();
  EXPECT_EQ(events[0].type, kEventRightMouseDown);
  EXPECT_EQ(events[0].integer_field(kFieldMouseClickState), 1);
  EXPECT_EQ(events[1].type, kEventOtherMouseUp);
  EXPECT_EQ(events[1].mouse_button, kMouseButtonCenter);
  EXPECT_EQ(events[1].integer_field(kFieldMouseClickState), 2);
  EXPECT_EQ(events[2].type, kEventScrollWheel);
  EXPECT_EQ(events[2].integer_field(kFieldScrollWheelDeltaAxis1), 3);
  EXPECT_EQ(events[2].integer_field(12), -2);
  events_->set_creation_fails(EventClass::Mouse, true);
  EXPECT_EQ(host_.press_pointer_button(0, true, 1).error(),
            "无法创建鼠标点击事件，请确认已在「辅助功能」里允许 Zentravox");
}

TEST_F(DesktopPhoneInputHostTest, SystemShortcutsPostTheUsersHotkey) {
  // Scripted hotkey 27 is enabled with key code 50 and modifier 0x100000; the host posts a down
  // and an up whose flags add 0x20002 to those modifiers.
  events_->set_hotkey(27, ScriptedHotkey{true, SymbolicHotkey{96, 50, 0x100000}});
  EXPECT_EQ(host_.system_shortcut("previous_window"), true);
  const auto events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key_code, 50);
  EXPECT_EQ(events[0].flags, 0x100000u | 0x20002u);
  EXPECT_EQ(host_.system_shortcut("overview"), false);  // not set
  EXPECT_EQ(host_.system_shortcut("copy"), false);      // no such hotkey
}

TEST_F(DesktopPhoneInputHostTest, WindowOpsMapToTheBackendsCommands) {
  ASSERT_TRUE(host_.window_op(0));
  ASSERT_TRUE(host_.window_op(1));
  ASSERT_TRUE(host_.window_op(2));
  // The host's window ops 0 and 1 reach the backend swapped, as commands 1 and 0, while 2 stays 2.
  EXPECT_EQ(backend_->calls_of("window_command"),
            (std::vector<FakeCall>{
                {"window_command", {"1"}}, {"window_command", {"0"}}, {"window_command", {"2"}}}));
}

TEST_F(DesktopPhoneInputHostTest, RunActionByKind) {
  // A right-button mouse action becomes a press and a release of backend button 2; an unknown
  // target is refused before any backend call.
  ASSERT_TRUE(host_.run_action({{"kind", "mouse"}, {"target", "right"}}));
  EXPECT_EQ(host_.run_action({{"kind", "mouse"}, {"target", "x"}}).error(), "不认识的鼠标按键");
  EXPECT_EQ(backend_->calls_of("mouse_button"),
            (std::vector<FakeCall>{{"mouse_button", {"2", "true"}}, {"mouse_button", {"2", "false"}}}));
  ASSERT_TRUE(host_.run_action({{"kind", "shortcut"}, {"keys", {"cmd", "c"}}}));
  // A combo holding an unsupported key is refused without reaching the backend, so press_key_combo
  // is called only once.
  EXPECT_FALSE(host_.run_action({{"kind", "shortcut"}, {"keys", {"cmd", "print_screen"}}}));
  EXPECT_EQ(backend_->calls_of("press_key_combo").size(), 1u);
  // A shortcut name of 121 characters is refused, and a padded name is trimmed before run_shortcut
  // gets it.
  EXPECT_EQ(host_.run_action({{"kind", "mac_shortcut"}, {"target", std::string(121, 'x')}}).error(),
            "快捷指令名称无效");
  ASSERT_TRUE(host_.run_action({{"kind", "mac_shortcut"}, {"target", "  Morning  "}}));
  EXPECT_EQ(backend_->calls_of("run_shortcut"), (std::vector<FakeCall>{{"run_shortcut", {"Morning"}}}));
  // The app switcher common action is refused on the phone; unknown kinds are refused with the
  // kind named, or with nothing after the colon when the action is not an object.
  EXPECT_EQ(host_.run_action({{"kind", "common"}, {"target", "app_switcher"}}).error(),
            "手机端不支持「显示所有应用并选择」");
  EXPECT_EQ(host_.run_action({{"kind", "teleport"}}).error(), "手机端还不支持这种动作：teleport");
  EXPECT_EQ(host_.run_action(nlohmann::json::array()).error(), "手机端还不支持这种动作：");
}

TEST_F(DesktopPhoneInputHostTest, OpenTargetChoosesBetweenAppNamesAndPaths) {
  tools_.install("/usr/bin/open");
  // A bare name is opened as an application with -a, while URLs, existing paths and scheme-only
  // strings are passed to open as they are.
  ASSERT_TRUE(host_.open_target("Safari"));
  ASSERT_TRUE(host_.open_target("https://example.com/a b"));
  ASSERT_TRUE(host_.open_target(tools_.root().string()));
  ASSERT_TRUE(host_.open_target("x-apple.systempreferences:"));
  const auto calls = tools_.calls("/usr/bin/open");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-a", "Safari"}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"https://example.com/a b"}));
  EXPECT_EQ(calls[2].argv, (std::vector<std::string>{tools_.root().string()}));
  EXPECT_EQ(calls[3].argv, (std::vector<std::string>{"x-apple.systempreferences:"}));
  // On failure the error is open's stderr with the surrounding spaces and newline trimmed, or a
  // generic cannot-open text naming the target when stderr is empty.
  tools_.install("/usr/bin/open", testing::StubAnswer{}.with_status(1).with_stderr("  no such app \n"));
  EXPECT_EQ(host_.open_target("Nope").error(), "no such app");
  tools_.install("/usr/bin/open", testing::StubAnswer{}.with_status(1));
  EXPECT_EQ(host_.open_target("Nope").error(), "无法打开 Nope");
}

TEST_F(DesktopPhoneInputHostTest, ClipboardGoesThroughTheTools) {
  // The invalid trailing byte in pbpaste's output is replaced in the returned text instead of
  // being passed through.
  tools_.install("/usr/bin/pbpaste", testing::StubAnswer{}.with_stdout("剪贴\xff"));
  tools_.install("/usr/bin/pbcopy");
  EXPECT_EQ(host_.read_clipboard(), "剪贴\xEF\xBF\xBD");
  ASSERT_TRUE(host_.write_clipboard("你好"));
  const auto calls = tools_.calls("/usr/bin/pbcopy");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stdin_bytes, "你好");
  // pbcopy receives the text on stdin, with LC_CTYPE set to UTF-8 in its environment.
  EXPECT_EQ(calls[0].env.at("LC_CTYPE"), "UTF-8");
  tools_.install("/usr/bin/pbcopy", testing::StubAnswer{}.with_status(2));
  EXPECT_EQ(host_.write_clipboard("x").error(), "写入剪贴板失败");
  // With pbpaste removed, the read fails with the read-error prefix followed by a cause.
  std::filesystem::remove(tools_.root() / "usr/bin/pbpaste");
  EXPECT_THAT(host_.read_clipboard().error(), ::testing::StartsWith("读取剪贴板失败："));
}

TEST_F(DesktopPhoneInputHostTest, IconsAndShortcutsSupport) {
  // No icon, an empty icon and a path holding a NUL byte all give no PNG; otherwise the
  // workspace's bytes come back as they are.
  EXPECT_EQ(host_.app_icon_png("/Applications/A.app", 96), std::nullopt);
  workspace_->set_icon_png(std::string("\x89PNG", 4));
  EXPECT_EQ(host_.app_icon_png("/Applications/A.app", 96), std::string("\x89PNG", 4));
  EXPECT_EQ(host_.app_icon_png(std::string_view("/A\0pp", 5), 96), std::nullopt);
  workspace_->set_icon_png(std::string());
  EXPECT_EQ(host_.app_icon_png("/Applications/A.app", 96), std::nullopt);
  // Mac shortcuts count as supported only once the shortcuts tool exists under the tool root.
  EXPECT_FALSE(host_.supports_mac_shortcuts());
  tools_.install("/usr/bin/shortcuts");
  EXPECT_TRUE(host_.supports_mac_shortcuts());
  EXPECT_EQ(host_.os_name(), "macos");
}

}  // namespace
}  // namespace zx
