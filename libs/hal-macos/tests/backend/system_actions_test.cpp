/*
 * Checks run_system_action and its helpers over every action name. Media names post system-defined
 * events, scroll names post a wheel event whose sign follows the user's scroll direction, and
 * system_settings starts open. Every other name replays the user's symbolic hotkey, taps a
 * fallback key, presses a fixed shortcut, or fails with a message naming the action. The tables
 * give the key codes to expect for each name, and the main test runs every name under enabled,
 * disabled and unreadable hotkeys. The scroll direction is read with defaults and cached for two
 * seconds on the fixture clock.
 */
#include "backend/system_actions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalog/action_catalogs.hpp"
#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

using SystemActionTest = MacBackendTest;

// Enabled sets a readable value, Disabled marks the hotkey off with no value, and Unreadable marks
// it on with no value.
enum class HotkeyMode { Enabled, Disabled, Unreadable };

// What one action name does, from the action tables of the Mac: the key code of the last plain key of its
// fixed shortcut, its symbolic hotkey and the key code of its fallback's last plain key.
struct NameRow {
  std::string_view name;
  std::optional<std::uint16_t> shortcut_code;
  std::uint32_t hotkey = 0;
  std::optional<std::uint16_t> fallback_code;
};

// These names go through a symbolic hotkey. A row with a fallback code taps that key when the
// hotkey cannot be used, and any other row then fails. next_window and previous_window share
// hotkey 27, and previous_window adds Shift.
const std::vector<NameRow> kHotkeyRows = {
    {"menu_bar", {}, 7, {}},
    {"dock", {}, 8, 99},
    {"focus_next_window", {}, 9, {}},
    {"focus_toolbar", {}, 10, {}},
    {"focus_floating", {}, 11, {}},
    {"next_window", {}, 27, 50},
    {"previous_window", {}, 27, 50},
    {"screenshot_full", {}, 28, {}},
    {"screenshot_full_clipboard", {}, 29, {}},
    {"screenshot_region", {}, 30, {}},
    {"screenshot_region_clipboard", {}, 31, {}},
    {"overview", {}, 32, 126},
    {"app_overview", {}, 33, {}},
    {"show_desktop", {}, 36, 99},
    {"toggle_dock", {}, 52, {}},
    {"status_menu", {}, 57, {}},
    {"previous_input", {}, 60, {}},
    {"next_input", {}, 61, {}},
    {"system_search", {}, 64, 49},
    {"finder_search", {}, 65, {}},
    {"space_left", {}, 79, {}},
    {"space_right", {}, 81, {}},
    {"screenshot", {}, 184, 23},
};

// Shortcut rows name no hotkey.
const std::vector<NameRow> kShortcutRows = {
    {"copy", 8, 0, {}},          {"paste", 9, 0, {}},
    {"cut", 7, 0, {}},           {"undo", 6, 0, {}},
    {"find", 3, 0, {}},          {"save", 1, 0, {}},
    {"select_all", 0, 0, {}},    {"switch_app", 48, 0, {}},
    {"previous_app", 48, 0, {}}, {"next_tab", 48, 0, {}},
    {"previous_tab", 48, 0, {}}, {"lock_screen", 12, 0, {}},
    {"fullscreen", 3, 0, {}},    {"page_up", 116, 0, {}},
    {"page_down", 121, 0, {}},   {"hide_current_app", 4, 0, {}},
};

// Each of the six media names posts a down and an up system-defined event.
const std::set<std::string_view> kMedia = {"mute",       "volume_up",  "volume_down",
                                           "play_pause", "next_track", "previous_track"};

TEST_F(SystemActionTest, EveryNameAndCatalogTargetUnderEveryHotkeyState) {
  stubs.install("/usr/bin/open");
  stubs.install("/usr/bin/defaults", StubAnswer().with_stdout("0\n"));
  // The names run are the backend's own plus every common catalog target, so a catalog target the
  // backend lacks must take the unsupported branch.
  std::set<std::string_view> names(system_action_names().begin(), system_action_names().end());
  for (const CommonAction& a : common_actions_catalog()) names.insert(a.target);
  // Every row of the test's tables is a name the backend knows, and the other way round.
  std::set<std::string_view> known(kMedia.begin(), kMedia.end());
  for (const NameRow& r : kHotkeyRows) known.insert(r.name);
  for (const NameRow& r : kShortcutRows) known.insert(r.name);
  known.insert({"scroll_up", "scroll_down", "system_settings"});
  EXPECT_EQ(std::set<std::string_view>(system_action_names().begin(), system_action_names().end()), known);

  // Counts the system_settings runs, because open is started without waiting and its calls are
  // only awaited at the end.
  std::size_t settings_runs = 0;
  for (const HotkeyMode mode : {HotkeyMode::Enabled, HotkeyMode::Disabled, HotkeyMode::Unreadable}) {
    // Every table hotkey is set the same way for the current mode, with ctrl-F9 as the enabled
    // value.
    for (const NameRow& r : kHotkeyRows) {
      ScriptedHotkey h;
      h.enabled = mode != HotkeyMode::Disabled;
      if (mode == HotkeyMode::Enabled) h.value = SymbolicHotkey{0, 101, 0x40000};  // ctrl-F9
      events->set_hotkey(r.hotkey, h);
    }
    for (const std::string_view name : names) {
      SCOPED_TRACE(std::string(name) + " in mode " + std::to_string(static_cast<int>(mode)));
      events->clear_posted();
      const auto result = backend->run_system_action(name);
      const auto list = events->posted();
      const auto hotkey = std::ranges::find(kHotkeyRows, name, &NameRow::name);
      const auto shortcut = std::ranges::find(kShortcutRows, name, &NameRow::name);
      // The branch order matters: media, scroll and system_settings come first, then an enabled
      // hotkey, then a hotkey's fallback, then a fixed shortcut. Anything else must fail without
      // posting.
      if (kMedia.contains(name)) {
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].event.type, kEventSystemDefined);
      } else if (name == "scroll_up" || name == "scroll_down") {
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(list.size(), 1u);
        // defaults answers 0 here, so scrolling is not natural: scroll_up posts +4 and scroll_down
        // posts -4.
        EXPECT_EQ(list[0].event.integer_field(kFieldScrollWheelDeltaAxis1), name == "scroll_up" ? 4 : -4);
      } else if (name == "system_settings") {
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(list.empty());
        ++settings_runs;
      } else if (hotkey != kHotkeyRows.end() && mode == HotkeyMode::Enabled) {
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].event.key_code, 101);
        const std::uint64_t shift = name == "previous_window" ? 0x20002 : 0;
        EXPECT_EQ(list[0].event.flags, 0x40000u | 0x800000u | shift);  // the hotkey's flags, F9's own, Shift
        EXPECT_EQ(list[1].event.type, kEventKeyUp);
        EXPECT_EQ(list[1].at_ms, list[0].at_ms);  // no hold time
      } else if (hotkey != kHotkeyRows.end() && hotkey->fallback_code) {
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().event.key_code, *hotkey->fallback_code);
      } else if (shortcut != kShortcutRows.end()) {
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.back().event.key_code, *shortcut->shortcut_code);
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "当前系统不支持操作：" + std::string(name));
        EXPECT_TRUE(list.empty());
      }
    }
  }
  // Waits for one open call per system_settings run across all three modes.
  EXPECT_EQ(stubs.wait_for_calls("/usr/bin/open", settings_runs).size(), settings_runs);
}

// When the hotkey is enabled, the user's own key and flags are posted unchanged. When it is
// disabled, the fallback is tapped, and its modifiers appear as flags on the key event rather than
// as separate events.
TEST_F(SystemActionTest, ScreenshotUsesTheUsersHotkeyElseTapsTheFallback) {
  events->set_hotkey(184, {.enabled = true, .value = SymbolicHotkey{'5', 23, 0x120000}});
  ASSERT_TRUE(backend->run_system_action("screenshot").has_value());
  auto list = events->posted();
  ASSERT_EQ(list.size(), 2u);  // no Shift key events of its own
  EXPECT_EQ(list[0].event.key_code, 23);
  EXPECT_EQ(list[0].event.flags, 0x120000u);

  events->clear_posted();
  events->set_hotkey(184, {.enabled = false, .value = SymbolicHotkey{'5', 23, 0x120000}});
  ASSERT_TRUE(backend->run_system_action("screenshot").has_value());
  list = events->posted();
  ASSERT_EQ(list.size(), 2u);  // "cmd", "shift", "5" tapped: the modifiers only mark the key
  EXPECT_EQ(list[0].event.key_code, 23);
  EXPECT_EQ(list[0].event.flags, 0x100008u | 0x20002u);
}

// Shift's flags 0x20002 are added to the hotkey's 0x100000, giving 0x120002.
TEST_F(SystemActionTest, PreviousWindowAddsShiftToTheHotkey) {
  events->set_hotkey(27, {.enabled = true, .value = SymbolicHotkey{'`', 50, 0x100000}});
  ASSERT_TRUE(backend->run_system_action("previous_window").has_value());
  EXPECT_EQ(events->posted().at(0).event.flags, 0x120002u);
}

// When the hotkey's keyboard event cannot be created, dock fails with a fixed message even though
// it has a fallback.
TEST_F(SystemActionTest, HotkeyEventFailureIsReported) {
  events->set_hotkey(8, {.enabled = true, .value = SymbolicHotkey{0, 99, 0}});
  events->set_creation_fails(EventClass::Keyboard, true);
  auto r = backend->run_system_action("dock");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "无法发送系统快捷键，请确认已授予辅助功能权限");
}

// Names are matched exactly, so different case, a trailing space and the empty name are all
// refused. menu_bar has no fallback, so it fails when no hotkey is set. The message repeats the
// name as passed.
TEST_F(SystemActionTest, UnsupportedNamesAreNamedAsPassed) {
  for (const std::string name : {"menu_bar", "Copy", "snap_left", "maximize_window", "", "copy "}) {
    auto r = backend->run_system_action(name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "当前系统不支持操作：" + name);
  }
  EXPECT_TRUE(events->posted().empty());
}

// Each media key posts a down and an up event with subtype 8 and data2 -1. data1 is the key's
// number shifted left by 16, ORed with 0xa00 for down or 0xb00 for up, so volume_up uses 0 and
// next_track uses 17. post_media_key refuses names that are not media keys.
TEST_F(SystemActionTest, MediaKeysPostDownAndUpSystemDefinedEvents) {
  ASSERT_TRUE(backend->run_system_action("volume_up").has_value());
  auto list = events->posted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].event.system.data1, 0x0a00);
  EXPECT_EQ(list[1].event.system.data1, 0x0b00);
  EXPECT_EQ(list[0].event.system.subtype, 8);
  EXPECT_EQ(list[0].event.system.data2, -1);
  EXPECT_EQ(list[1].event.system.modifier_flags, 0xb00u);

  events->clear_posted();
  ASSERT_TRUE(backend->post_media_key("next_track").has_value());
  EXPECT_EQ(events->posted().at(0).event.system.data1, (17 << 16) | 0xa00);

  auto unknown = backend->post_media_key("copy");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "未知媒体操作：copy");
}

// Missing accessibility trust stops before anything is posted, and a missing system-defined event
// class gives its own error. With creation failing once, the mute down event is skipped without an
// error and only its up event is posted.
TEST_F(SystemActionTest, MediaKeyRefusals) {
  accessibility->set_trusted(false);
  auto r = backend->run_system_action("mute");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "请在系统设置中允许 Zentravox 的辅助功能权限");
  EXPECT_TRUE(events->posted().empty());

  accessibility->set_trusted(true);
  events->set_system_defined_class_missing(true);
  r = backend->run_system_action("mute");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "无法初始化 macOS 媒体键事件");

  // An event that cannot be made is skipped without an error.
  events->set_system_defined_class_missing(false);
  events->fail_creation_after(EventClass::SystemDefined, 0);
  ASSERT_TRUE(backend->run_system_action("mute").has_value());
  ASSERT_EQ(events->posted().size(), 1u);
  EXPECT_EQ(events->posted()[0].event.system.data1, (7 << 16) | 0xb00);
}

// Answer 1 means natural, so scroll_up posts -4. At 1999 ms the cached answer is reused and
// defaults is not run again. At 2000 ms it is read anew, and " 0 " then gives +4, so surrounding
// spaces are trimmed.
TEST_F(SystemActionTest, ScrollFollowsTheUsersDirectionCachedForTwoSeconds) {
  stubs.install("/usr/bin/defaults", StubAnswer().with_stdout("1\n"));
  ASSERT_TRUE(backend->run_system_action("scroll_up").has_value());
  EXPECT_EQ(events->posted().back().event.integer_field(kFieldScrollWheelDeltaAxis1), -4);

  stubs.install("/usr/bin/defaults", StubAnswer().with_stdout(" 0 \n"));
  clock.advance(1999);
  ASSERT_TRUE(backend->scroll_lines(true).has_value());
  EXPECT_EQ(events->posted().back().event.integer_field(kFieldScrollWheelDeltaAxis1), -4);  // cached
  EXPECT_EQ(stubs.calls("/usr/bin/defaults").size(), 1u);

  clock.advance(1);
  ASSERT_TRUE(backend->scroll_lines(true).has_value());
  EXPECT_EQ(events->posted().back().event.integer_field(kFieldScrollWheelDeltaAxis1), 4);
  ASSERT_EQ(stubs.calls("/usr/bin/defaults").size(), 2u);
  EXPECT_EQ(stubs.calls("/usr/bin/defaults")[0].argv,
            (std::vector<std::string>{"read", "-g", "com.apple.swipescrolldirection"}));
}

// Only a successful run printing exactly 0, with surrounding whitespace allowed, turns natural
// scrolling off. A failed run, other text such as 00, or a missing tool all count as natural.
TEST_F(SystemActionTest, ScrollDirectionIsNaturalUnlessTheToolSaysExactlyZero) {
  struct Case {
    std::string name;
    std::optional<StubAnswer> answer;  // nothing: no tool at all
    bool natural;
  };
  const std::vector<Case> cases = {{"zero", StubAnswer().with_stdout("0"), false},
                                   {"one", StubAnswer().with_stdout("1"), true},
                                   {"zero but failing", StubAnswer().with_stdout("0").with_status(1), true},
                                   {"other text", StubAnswer().with_stdout("00"), true},
                                   {"missing tool", std::nullopt, true}};
  for (const Case& c : cases) {
    // Each case gets fresh stubs and a fresh cache, so no answer carries over from an earlier
    // case.
    ToolStubs tools;
    if (c.answer) tools.install("/usr/bin/defaults", *c.answer);
    ScrollDirectionCache cache;
    EXPECT_EQ(natural_scroll_enabled(cache, ToolRoot(tools.root()), clock), c.natural) << c.name;
  }
}

TEST_F(SystemActionTest, ScrollEventFailure) {
  stubs.install("/usr/bin/defaults", StubAnswer().with_stdout("0"));
  events->set_creation_fails(EventClass::Scroll, true);
  auto r = backend->scroll_lines(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "无法发送滚轮事件");
}

// open gets -b with the settings bundle identifier and empty stdin. The call returns before open
// has run, so the test waits for its record.
TEST_F(SystemActionTest, SystemSettingsStartsOpenWithoutWaiting) {
  stubs.install("/usr/bin/open");
  ASSERT_TRUE(backend->run_system_action("system_settings").has_value());
  const auto calls = stubs.wait_for_calls("/usr/bin/open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-b", "com.apple.systempreferences"}));
  EXPECT_EQ(calls[0].stdin_bytes, "");
}

// Without the open tool, starting it fails and the system's error text is passed on in the
// message.
TEST_F(SystemActionTest, SystemSettingsWithoutTheToolFails) {
  auto r = backend->run_system_action("system_settings");
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace zx::testing
