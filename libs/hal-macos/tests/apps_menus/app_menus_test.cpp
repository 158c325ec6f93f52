/*
 * Tests reading and pressing menu items through AxPorts. The fixture's menu bar has two "Apple"
 * menus plus disabled, blank, failing, nested and empty items. read_app_menus flattens the leaves
 * into title paths with display strings and shortcuts. press_menu_item follows a title path and
 * performs AXPress. Both return a message string for each refusal. MenuBoundsTest builds large
 * bars to hit the entry, depth and time limits.
 */
#include "apps_menus/app_menus.hpp"

#include <gtest/gtest.h>

#include "../accessibility/ax_test_tree.hpp"

namespace zx::testing {
namespace {

// The app reaches its bar through the AXMenuBar reference. The second app, "bare", has no menu bar
// at all.
constexpr std::string_view kMenus = R"({"applications": [{"pid": 20, "name": "app",
  "attrs": {"AXMenuBar": {"ref": "bar"}}, "children": [{"name": "bar", "role": "AXMenuBar", "children": [
    {"title": "Apple", "children": [{"role": "AXMenu", "children": [{"title": "About"}]}]},
    {"title": "文件", "children": [{"role": "AXMenu", "children": [
      {"title": "Save", "attrs": {"AXMenuItemCmdChar": "S", "AXMenuItemCmdModifiers": 0}},
      {"name": "save_as", "title": "Save  As...", "attrs": {"AXMenuItemCmdChar": " S ", "AXMenuItemCmdModifiers": 1},
       "actions": ["AXPress"]},
      {"title": "禁用", "attrs": {"AXEnabled": false}, "actions": ["AXPress"]},
      {"title": " \u200B "},
      {"title": "打开", "actions": ["AXPress"], "fail": {"perform AXPress": -25200}},
      {"title": "导出", "children": [{"role": "AXMenu", "children": [{"title": "PNG"}]}]},
      {"title": "Empty", "children": [{"role": "AXMenu"}]}]}]},
    {"title": "Apple", "children": [{"role": "AXMenu", "children": [{"title": "X"}]}]},
    {"title": "Help"}]}]},
  {"pid": 21, "name": "bare"}]})";

class AppMenusTest : public AxTreeTest {
 protected:
  void SetUp() override {
    load(kMenus);
    run_app(20, "com.example.editor", "Editor");
    // Bare runs but is not frontmost, so Editor stays in front.
    run_app(21, "com.example.bare", "Bare", false);
  }
};

TEST(MenuShortcut, ModifierBits) {
  struct Case {
    std::optional<double> modifiers;
    std::string_view shortcut;
  };
  // Modifier 0 means ⌘. Bit 1 adds ⇧, bit 2 adds ⌥, bit 4 adds ⌃ and bit 8 drops ⌘. For example,
  // 12 = 8 + 4 gives "⌃S" and 15 gives "⌃⌥⇧S". A missing, NaN or huge value acts like 0.
  const Case cases[] = {{0, "⌘S"},    {1, "⇧⌘S"},           {3, "⌥⇧⌘S"},          {12, "⌃S"},   {8, "S"},
                        {15, "⌃⌥⇧S"}, {std::nullopt, "⌘S"}, {std::nan(""), "⌘S"}, {1e300, "⌘S"}};
  for (const Case& c : cases) EXPECT_EQ(menu_shortcut("S", c.modifiers), c.shortcut);
  // A blank key character gives no shortcut.
  EXPECT_EQ(menu_shortcut("  ", 0), "");
}

TEST_F(AppMenusTest, ReadsLeavesWithShortcutsSkippingTheFirstAppleMenu) {
  auto entries = read_app_menus(ports, "");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // The first Apple menu (About) is skipped and the later one kept. The disabled item, the blank
  // title, the empty submenu and Help, which has no menu, are all dropped. 打开 is kept even though
  // pressing it fails. "Save  As..." is normalised, and " S " is trimmed.
  const std::vector<AppMenuEntry> expected = {
      {{"文件", "Save"}, "文件 → Save", "⌘S"}, {{"文件", "Save As…"}, "文件 → Save As…", "⇧⌘S"},
      {{"文件", "打开"}, "文件 → 打开", ""},   {{"文件", "导出", "PNG"}, "文件 → 导出 → PNG", ""},
      {{"Apple", "X"}, "Apple → X", ""},
  };
  EXPECT_EQ(*entries, expected);
  ASSERT_FALSE(tree.timeouts().empty());
  // Reading first sets a 0.25 s messaging timeout on the application element.
  EXPECT_EQ(tree.timeouts().front(), (SimAxTimeout{tree.node("app"), 0.25f}));
  // The bundle id is trimmed and compared without case.
  EXPECT_EQ(read_app_menus(ports, " COM.EXAMPLE.EDITOR ").value(), expected);
}

TEST_F(AppMenusTest, ReadRefusals) {
  EXPECT_EQ(read_app_menus(ports, "com.example.gone").error(),
            "目标应用当前未运行，请先打开该应用再点刷新。");
  EXPECT_EQ(read_app_menus(ports, "com.example.bare").error(),
            "无法读取该应用的顶部菜单栏（请确认已授权辅助功能权限且应用已打开）。");
  run_app(22, "com.example.ghost", "Ghost");
  // Ghost is running and frontmost but has no element in the tree.
  EXPECT_EQ(read_app_menus(ports, "").error(), "无法访问目标应用菜单栏。");
  workspace.set_frontmost(std::nullopt);
  EXPECT_EQ(read_app_menus(ports, "").error(), "当前没有可用的目标应用窗口。");
  tree.set_trusted(false);
  EXPECT_EQ(read_app_menus(ports, "").error(),
            "请先在系统设置 → 辅助功能中授权 Zentravox，才能读取应用菜单栏。");
}

class MenuBoundsTest : public AxTreeTest {
 protected:
  // An application whose menu bar the test fills.
  AxNodeId bar() {
    const AxNodeId app = tree.add_application(30, "app");
    const AxNodeId menu_bar = tree.add_child(app, "AXMenuBar");
    tree.set_attribute(app, "AXMenuBar", SimAxNodeRef{menu_bar});
    run_app(30, "com.example.big", "Big");
    return menu_bar;
  }
  AxNodeId add_item(AxNodeId parent, std::string title) {
    const AxNodeId item = tree.add_child(parent, "AXMenuItem");
    tree.set_attribute(item, "AXTitle", std::move(title));
    return item;
  }
};

TEST_F(MenuBoundsTest, StopsAt450Entries) {
  const AxNodeId menu_bar = bar();
  for (int m = 0; m < 5; ++m) {
    const AxNodeId menu = tree.add_child(add_item(menu_bar, "M" + std::to_string(m)), "AXMenu");
    for (int i = 0; i < 120; ++i) add_item(menu, "I" + std::to_string(i));
  }
  // Five menus of 120 items would give 600 leaves; the read stops at 450.
  EXPECT_EQ(read_app_menus(ports, "").value().size(), 450u);
}

TEST_F(MenuBoundsTest, StopsBelowElevenLevels) {
  AxNodeId menu = tree.add_child(add_item(bar(), "Top"), "AXMenu");
  // Each level adds a leaf and a submenu. Eleven leaves are read, and the last one's path is Top,
  // Sub1 to Sub10, then Leaf11, which is 12 titles.
  for (int level = 1; level <= 15; ++level) {
    add_item(menu, "Leaf" + std::to_string(level));
    menu = tree.add_child(add_item(menu, "Sub" + std::to_string(level)), "AXMenu");
  }
  const auto entries = read_app_menus(ports, "").value();
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries.back().path.size(), 12u);
  EXPECT_EQ(entries.back().path.back(), "Leaf11");
}

TEST_F(MenuBoundsTest, StopsAfterOnePointEightSeconds) {
  const AxNodeId menu_bar = bar();
  for (int m = 0; m < 3; ++m) {
    const AxNodeId menu = tree.add_child(add_item(menu_bar, "M" + std::to_string(m)), "AXMenu");
    for (int i = 0; i < 100; ++i) add_item(menu, "I" + std::to_string(i));
  }
  // At 5 ms per call, 300 leaves cannot all be read in time. A partial, non-empty list comes back,
  // and the fake clock moves less than 1.9 s.
  tree.set_call_cost_ms(5);
  const std::uint64_t before = clock.now_ms();
  const auto entries = read_app_menus(ports, "").value();
  EXPECT_LT(entries.size(), 300u);
  EXPECT_GT(entries.size(), 0u);
  EXPECT_LT(clock.now_ms() - before, 1800u + 100u);
}

TEST_F(AppMenusTest, PressFindsTheCommandDespiteCaseSpacingAndDots) {
  // The bundle id and titles match despite case, repeated spaces and "..." against "…". Pressing
  // sets a 0.2 s timeout instead of the read's 0.25 s.
  ASSERT_TRUE(press_menu_item(ports, "com.example.EDITOR", {"文件", " save   as... "}).has_value());
  ASSERT_EQ(tree.actions().size(), 1u);
  EXPECT_EQ(tree.actions()[0], (SimAxAction{tree.node("save_as"), "AXPress", AxError::Success}));
  EXPECT_EQ(tree.timeouts().back(), (SimAxTimeout{tree.node("app"), 0.2f}));
}

TEST_F(AppMenusTest, PressRefusals) {
  struct Case {
    std::string application;
    std::vector<std::string> path;
    std::string_view message;
  };
  // Each case fails at a different step: a one-level path, a target that is not frontmost, a
  // missing top menu, a leaf used as a submenu, a missing command, a disabled item, a failing
  // press, and an item without AXPress.
  const Case cases[] = {
      {"", {"文件"}, "应用菜单路径至少需要两级"},
      {"com.example.bare", {"文件", "Save"}, "请先切回目标应用窗口后再执行该菜单命令"},
      {"", {"编辑", "Save"}, "当前应用未找到菜单「编辑」"},
      {"", {"文件", "Save", "x"}, "菜单中未找到子菜单项「x」"},
      {"", {"文件", "导出", "PDF"}, "未找到菜单命令「文件 → 导出 → PDF」"},
      {"", {"文件", "禁用"}, "菜单命令「文件 → 禁用」当前为不可用状态"},
      {"", {"文件", "打开"}, "无法执行菜单命令「文件 → 打开」"},
      {"", {"文件", "Save"}, "无法执行菜单命令「文件 → Save」"},  // an item without the action
  };
  for (const Case& c : cases) EXPECT_EQ(press_menu_item(ports, c.application, c.path).error(), c.message);

  // Bare is in front but has no menu bar.
  workspace.set_frontmost(21);
  EXPECT_EQ(press_menu_item(ports, "", {"文件", "Save"}).error(), "当前应用没有可读取的顶部菜单栏");
  run_app(22, "com.example.ghost", "Ghost");
  EXPECT_EQ(press_menu_item(ports, "", {"文件", "Save"}).error(), "无法访问前台应用");
  workspace.set_frontmost(std::nullopt);
  EXPECT_EQ(press_menu_item(ports, "", {"文件", "Save"}).error(), "当前没有可用的前台应用窗口");
  tree.set_trusted(false);
  EXPECT_EQ(press_menu_item(ports, "", {"文件", "Save"}).error(), "请在系统设置 → 辅助功能中授权 Zentravox");
}

}  // namespace
}  // namespace zx::testing
