/*
 * Tests validation of user-configured actions: shortcut key lists, canonical key names,
 * application ids, each action kind through validate_action, grid and macro nesting, nine-key and
 * mouse-move bindings, and the nine-key completeness helpers. Small builders make an Action of one
 * kind and fill only the fields a case needs. outcome() turns a result into an empty string on
 * success or its message on failure, so each table compares one string per case. The platform name
 * passed in decides whether the macOS-only key refusals apply.
 */
#include "validation/action_validation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_backend.hpp"

namespace {

using zx::Action;
using zx::ActionKind;

// Empty text marks success in every expected column, matching what outcome() returns for a passing
// result.
constexpr const char* kOk = "";
// The platform name that switches on the macOS key rules in these tables.
const zx::PlatformName kDarwin = std::string_view("darwin");

// A passing result maps to kOk and a failing one to its message, so success and each failure
// compare as plain strings.
std::string outcome(const zx::ValidationResult& r) {
  return r ? std::string(kOk) : r.error();
}

// Defaults to darwin, so the macOS refusals apply unless a case names another platform.
std::string keys_outcome(std::vector<std::string> keys, zx::PlatformName platform = kDarwin) {
  return outcome(zx::validate_shortcut_keys(keys, platform));
}

// Builds a shortcut action. An empty list exercises the "pick a key" message.
Action shortcut(std::vector<std::string> keys) {
  Action a = Action::of_kind(ActionKind::Shortcut);
  a.keys = std::move(keys);
  return a;
}
Action with_target(ActionKind kind, std::string target) {
  Action a = Action::of_kind(kind);
  a.target = std::move(target);
  return a;
}
Action text_action(std::string text) {
  Action a = Action::of_kind(ActionKind::Text);
  a.text = std::move(text);
  return a;
}
// Hold uses the same keys field as a shortcut but accepts only a single modifier.
Action hold(std::vector<std::string> keys) {
  Action a = Action::of_kind(ActionKind::Hold);
  a.keys = std::move(keys);
  return a;
}
// The grid's name goes into target, and each action becomes a cell with an empty title, in the
// order given.
Action grid(std::vector<Action> actions, std::string name = "") {
  Action a = Action::of_kind(ActionKind::Grid);
  a.target = std::move(name);
  for (auto& action : actions) a.cells.push_back({"", std::move(action)});
  return a;
}
// Fills the nine cells a grid needs. Cells 1 to 8 are default-constructed, which the grid rules
// treat as unset; nine of them fail with "set at least one cell".
std::vector<Action> nine_with(Action first) {
  std::vector<Action> cells(9);
  cells[0] = std::move(first);
  return cells;
}
// Every step gets the same wait, 120 ms unless given, so the 0–10000 ms wait rule can be probed
// from one argument.
Action macro(std::vector<Action> actions, std::uint32_t delay = 120) {
  Action a = Action::of_kind(ActionKind::Macro);
  for (auto& action : actions) a.steps.push_back({std::move(action), delay});
  return a;
}
// 64 lower-case letters pass the fingerprint rule. One upper-case letter, or 63 characters, are
// refused.
const std::string kSignature(64, 'a');
Action ui_element(std::string app, std::string role, std::string signature = kSignature) {
  Action a = Action::of_kind(ActionKind::UiElement);
  a.application = std::move(app);
  a.ui_element_spec = {"", std::move(role), "", std::move(signature)};
  return a;
}
// The app id defaults to empty, which app menus accept.
Action app_menu(std::vector<std::string> path, std::string app = "") {
  Action a = Action::of_kind(ActionKind::AppMenu);
  a.application = std::move(app);
  a.app_menu_spec.path = std::move(path);
  return a;
}

// darwin chooses kDarwin; otherwise an empty PlatformName stands for a platform with no macOS key
// rules.
struct KeysCase {
  std::vector<std::string> keys;
  bool darwin;
  std::string expected;
};

// Key names must match exactly in lower case. Function keys run f1–f24 and also accept leading
// zeros or a "+" after the f. Duplicates are judged after that canonical form. On darwin, f21 to
// f24 and print_screen are refused with the macOS message, but only after every key has passed the
// general rules. Empty lists and lists of more than 128 keys get the "pick a key" message.
TEST(ValidateShortcutKeys, Table) {
  const std::string pick = "请选择一个按键或组合键";
  const std::string bad = "组合键包含重复或不支持的按键";
  const std::string mac = "macOS 不支持这个按键，请选择 F1–F20 或其他按键";
  const std::vector<KeysCase> cases = {
      {{}, true, pick},
      {std::vector<std::string>(129, "a"), true, pick},
      {{"cmd", "cmd"}, true, bad},
      {{"F5"}, true, bad},
      {{"f0"}, true, bad},
      {{"f25"}, true, bad},
      {{"f256"}, true, bad},
      {{"f"}, true, kOk},  // the letter key
      {{"f1x"}, true, bad},
      {{"f+"}, true, bad},
      {{"f-1"}, true, bad},
      {{"f++1"}, true, bad},
      {{"ctrl", "Shift"}, true, bad},
      {{"+"}, true, bad},
      {{"A"}, true, bad},
      {{"Ctrl"}, true, bad},
      {{"num_10"}, true, bad},
      {{"f24"}, true, mac},
      {{"f24"}, false, kOk},
      {{"f20"}, true, kOk},
      {{"f21"}, true, mac},
      {{"print_screen"}, true, mac},
      {{"print_screen"}, false, kOk},
      // Function keys in other spellings name the same key.
      {{"f01"}, true, kOk},
      {{"f+5"}, true, kOk},
      {{"f021"}, true, mac},
      {{"f+21"}, true, mac},
      {{"f0000024"}, true, mac},
      {{"f1", "f01"}, true, bad},
      {{"f+5", "f5"}, false, bad},
      // Step 2 runs over every key before the macOS refusal.
      {{"f24", "F5"}, true, bad},
      {{"cmd", "shift", "a"}, true, kOk},
      {{"ctrl", "alt", "shift", "cmd", "rctrl", "ralt", "rshift", "rcmd"}, true, kOk},
      {{"'", ",", "-", ".", "/", ";", "=", "[", "\\", "]", "`"}, true, kOk},
      {{"enter", "num_0", "num_9", "num_enter", "scroll_lock", "caps_lock", "menu"}, true, kOk},
      {std::vector<std::string>{"a"}, true, kOk},
  };
  for (const KeysCase& c : cases) {
    std::string joined;
    for (const auto& k : c.keys) joined += k + " ";
    EXPECT_EQ(keys_outcome(c.keys, c.darwin ? kDarwin : zx::PlatformName{}), c.expected) << joined;
  }
  // Names match exactly: "macos" triggers the macOS refusal as "darwin" does, while "Darwin" and
  // "linux" do not.
  EXPECT_EQ(keys_outcome({"f24"}, std::string_view("macos")), mac);
  EXPECT_EQ(keys_outcome({"f24"}, std::string_view("Darwin")), kOk);
  EXPECT_EQ(keys_outcome({"f24"}, std::string_view("linux")), kOk);
}

TEST(ValidateShortcutKeys, LongestAcceptedList) {
  // 128 distinct keys do not exist, so the length limit is only reachable with duplicates; 128 keys
  // pass the length rule and then fail as duplicates.
  EXPECT_EQ(keys_outcome(std::vector<std::string>(128, "a")), "组合键包含重复或不支持的按键");
}

// Leading zeros and a "+" after f are removed, and fixed names come back unchanged. Upper-case or
// spaced input gives nullopt rather than being folded.
TEST(CanonicalKeyName, FunctionKeysAndFixedNames) {
  EXPECT_EQ(zx::canonical_key_name("f01"), "f1");
  EXPECT_EQ(zx::canonical_key_name("f+021"), "f21");
  EXPECT_EQ(zx::canonical_key_name("rcmd"), "rcmd");
  EXPECT_EQ(zx::canonical_key_name("\\"), "\\");
  EXPECT_EQ(zx::canonical_key_name("F1"), std::nullopt);
  EXPECT_EQ(zx::canonical_key_name("f 1"), std::nullopt);
}

// An "exe:" id is trimmed and lower-cased whole, while a reverse-domain id is trimmed but keeps
// its case. A bare id may be 200 characters and an exe: id 4 + 181 = 185. '/', '\' or NUL give the
// path message. The app's own ids, in any case and with or without .exe, give the self message,
// but a longer id that merely starts the same way passes. Non-ASCII names, a leading '-' or '.', a
// trailing '.', ':' outside the prefix and inner spaces outside exe: ids are refused as format
// errors.
TEST(NormalizeAppId, Table) {
  struct Case {
    std::string input;
    std::string expected;  // normalized id, or the message
    bool ok;
  };
  const std::string format = "应用标识格式无效";
  const std::string self = "不能为当前遥控器软件自身创建应用层";
  const std::string path = "应用标识不能包含路径";
  const std::vector<Case> cases = {
      {" EXE:WeChat.EXE ", "exe:wechat.exe", true},
      {"com.apple.Safari", "com.apple.Safari", true},
      {"  com.apple.Safari\t", "com.apple.Safari", true},
      {"exe:  My App (x86)+.exe ", "exe:my app (x86)+.exe", true},
      {"exe:", format, false},
      {"EXE:   ", format, false},
      {".", format, false},
      {"..", format, false},
      {"com.example.", format, false},
      {"com:example", format, false},
      {"a", format, false},
      {"", format, false},
      {"   ", format, false},
      {"微信", format, false},
      {"exe:微信.exe", format, false},
      {"-com.example", format, false},
      {"exe:.hidden", format, false},
      {"exe:a:b", format, false},
      {"com.exa mple", format, false},
      {std::string(200, 'a'), std::string(200, 'a'), true},
      {std::string(201, 'a'), format, false},
      {"exe:" + std::string(181, 'a'), "exe:" + std::string(181, 'a'), true},
      {"exe:" + std::string(182, 'a'), format, false},
      {"/Applications/X.app", path, false},
      {"C:\\x.exe", path, false},
      {std::string("com.a\0b", 7), path, false},
      {"ORG.ZENTRAVOX.DESKTOP", self, false},
      {"org.zentravox.desktop", self, false},
      {"eXe:ZentraVox.EXE", self, false},
      {"exe:zentravox", self, false},
      {"org.zentravox.desktop2", "org.zentravox.desktop2", true},
  };
  for (const Case& c : cases) {
    auto r = zx::normalize_app_id(c.input);
    EXPECT_EQ(r.has_value(), c.ok) << c.input;
    // The expected column holds either the id or the message, so ok is checked separately to tell
    // them apart.
    EXPECT_EQ(r ? *r : r.error(), c.expected) << c.input;
  }
}

// Common targets come from an exact lower-case list, and hold takes exactly one modifier key.
// Toggle-app and file need a target without NUL. Text takes 1–10000 characters, counted as
// characters rather than bytes (10000 CJK characters pass), and allows only tab, LF and CR as
// controls. A shortcut name is 1–120 characters after trimming, and a tab inside draws the same
// message.
TEST(ValidateAction, SimpleKinds) {
  struct Case {
    Action action;
    std::string expected;
  };
  Action file = with_target(ActionKind::File, "/tmp/a.txt");
  // A NUL inside the application name fails an otherwise valid file action with its own message.
  Action file_nul_app = file;
  file_nul_app.application = std::string("Pre\0view", 8);
  Action mouse_double = Action::of_kind(ActionKind::Mouse);
  mouse_double.mouse_button = zx::MouseTarget::LeftDouble;
  const std::vector<Case> cases = {
      {Action::none(), kOk},
      {Action::voice(), kOk},
      {mouse_double, kOk},  // refused only where a button binds it
      {Action::of_kind(ActionKind::CycleProfile), kOk},
      {shortcut({}), "请选择一个按键或组合键"},
      {shortcut({"cmd", "c"}), kOk},
      {with_target(ActionKind::Common, "copy"), kOk},
      {with_target(ActionKind::Common, "Copy"), "请选择常见操作"},
      {with_target(ActionKind::Common, ""), "请选择常见操作"},
      {with_target(ActionKind::Common, "task_manager"), kOk},
      {hold({"ctrl", "shift"}), "只能选择一个修饰键"},
      {hold({"a"}), "只能选择一个修饰键"},
      {hold({}), "只能选择一个修饰键"},
      {hold({"rcmd"}), kOk},
      {with_target(ActionKind::ToggleApp, ""), "请选择应用或文件"},
      {with_target(ActionKind::ToggleApp, std::string("a\0", 2)), "请选择应用或文件"},
      {with_target(ActionKind::ToggleApp, "/Applications/Safari.app"), kOk},
      {with_target(ActionKind::File, ""), "请选择应用或文件"},
      {file, kOk},
      {file_nul_app, "打开方式无效"},
      {text_action(""), "请输入 1–10000 个字符"},
      {text_action(std::string(10000, 'x')), kOk},
      {text_action(std::string(10001, 'x')), "请输入 1–10000 个字符"},
      {text_action([] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "字";
         return s;
       }()),
       kOk},
      {text_action("a\tb\nc\r"), kOk},
      {text_action("a\x1b"), "文本包含不支持的控制字符"},
      {text_action(std::string("\0", 1)), "文本包含不支持的控制字符"},
      {with_target(ActionKind::MacShortcut, "晚安"), kOk},
      {with_target(ActionKind::MacShortcut, "   "), "请输入 1–120 字的快捷指令名称"},
      {with_target(ActionKind::MacShortcut, std::string(121, 'x')), "请输入 1–120 字的快捷指令名称"},
      {with_target(ActionKind::MacShortcut, "a\tb"), "请输入 1–120 字的快捷指令名称"},
      {with_target(ActionKind::MacShortcut, std::string(120, 'x')), kOk},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_action(cases[i].action, kDarwin)), cases[i].expected) << "case " << i;
  }
  // With no platform at all the macOS key rule is skipped. Hold refuses f24 for not being a
  // modifier before any platform rule is reached.
  EXPECT_EQ(outcome(zx::validate_action(shortcut({"f24"}), std::nullopt)), kOk);
  EXPECT_EQ(outcome(zx::validate_action(shortcut({"f24"}), kDarwin)),
            "macOS 不支持这个按键，请选择 F1–F20 或其他按键");
  EXPECT_EQ(outcome(zx::validate_action(hold({"f24"}), kDarwin)), "只能选择一个修饰键");
}

// A grid needs exactly nine cells with at least one set. Cells refuse nested grids, hold, voice,
// repeat-single and some common actions, but accept a macro. Each cell action is otherwise
// validated as it would be alone, darwin key rule included. Grid and cell names may be 0–60
// characters.
TEST(ValidateAction, Grids) {
  const Action copy = with_target(ActionKind::Common, "copy");
  struct Case {
    Action action;
    std::string expected;
  };
  std::vector<Action> eight(8, copy);
  Action named = grid(nine_with(copy), std::string(61, 'n'));
  Action titled = grid(nine_with(copy));
  titled.cells[4].title = std::string(61, 't');
  Action titled_ok = grid(nine_with(copy), std::string(60, 'n'));
  titled_ok.cells[4].title = std::string(60, 't');
  // Cell order: a bad title in cell 2 comes after a bad action in cell 1.
  Action order = grid(nine_with(text_action("")));
  order.cells[1].title = std::string(61, 't');
  const std::vector<Case> cases = {
      {grid(eight), "九宫格面板必须包含 9 个格位"},
      {grid(std::vector<Action>(9)), "请至少为一个格位设置动作"},
      {grid(nine_with(with_target(ActionKind::Common, "app_switcher"))), "九宫格格位不支持此常见操作"},
      {grid(nine_with(grid(nine_with(copy)))), "九宫格格位不支持此动作类型"},
      {grid(nine_with(hold({"shift"}))), "九宫格格位不支持此动作类型"},
      {grid(nine_with(Action::voice())), "九宫格格位不支持此动作类型"},
      {grid(nine_with(Action::of_kind(ActionKind::RepeatSingle))), "九宫格格位不支持此动作类型"},
      {grid(nine_with(text_action(""))), "请输入 1–10000 个字符"},
      {grid(nine_with(shortcut({"f22"}))), "macOS 不支持这个按键，请选择 F1–F20 或其他按键"},
      {grid(nine_with(macro({copy}))), kOk},
      {named, "面板名称应为 0–60 字"},
      {titled, "格位名称应为 0–60 字"},
      {titled_ok, kOk},
      {order, "请输入 1–10000 个字符"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_action(cases[i].action, kDarwin)), cases[i].expected) << "case " << i;
  }
}

// A macro holds 1–8 steps with waits of 0–10000 ms and a name of 0–60 characters. Steps refuse
// none, nested macros, grids, profile cycling and some common actions. Each step is validated in
// full, so a bad key in the second step surfaces the key message.
TEST(ValidateAction, Macros) {
  const Action copy = with_target(ActionKind::Common, "copy");
  struct Case {
    Action action;
    std::string expected;
  };
  Action long_name = macro({copy});
  long_name.target = std::string(61, 'm');
  const std::vector<Case> cases = {
      {macro({}), "动作链需包含 1–8 个步骤"},
      {macro(std::vector<Action>(9, copy)), "动作链需包含 1–8 个步骤"},
      {macro(std::vector<Action>(8, copy)), kOk},
      {macro({copy}, 10000), kOk},
      {macro({copy}, 10001), "步骤等待时间应为 0–10000 毫秒"},
      {macro({Action::none()}), "动作链步骤不支持此动作类型"},
      {macro({macro({copy})}), "动作链步骤不支持此动作类型"},
      {macro({grid(nine_with(copy))}), "动作链步骤不支持此动作类型"},
      {macro({Action::of_kind(ActionKind::CycleProfile)}), "动作链步骤不支持此动作类型"},
      {macro({with_target(ActionKind::Common, "app_switcher")}), "动作链步骤不支持此常见操作"},
      {macro({text_action("hi"), shortcut({"F1"})}), "组合键包含重复或不支持的按键"},
      {long_name, "动作链名称应为 0–60 字"},
      {macro({text_action("a"), shortcut({"cmd", "v"}), with_target(ActionKind::ToggleApp, "x")}), kOk},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_action(cases[i].action, kDarwin)), cases[i].expected) << "case " << i;
  }
}

// An empty binding map passes. Errors carry an English prefix before the specific message. Two
// controls on one id is the duplicate error; an unknown control name or an empty id is the
// invalid-key error.
TEST(ValidateAction, NineKeyBindings) {
  Action a = Action::of_kind(ActionKind::NineKey);
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)), kOk);
  a.nine_key_spec.bindings = {{"7", "b1"}, {"8", "b1"}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)),
            "nine-key bindings invalid: 一个实体键只能绑定一个九键位置");
  a.nine_key_spec.bindings = {{"star", "b1"}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)), "nine-key bindings invalid: 九键键位配置包含无效按键");
  a.nine_key_spec.bindings = {{"0", ""}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)), "nine-key bindings invalid: 九键键位配置包含无效按键");
  // Visited in byte order of the control name: "back" < "star".
  a.nine_key_spec.bindings = {{"back", "b1"}, {"mode", "b1"}, {"star", "b2"}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)),
            "nine-key bindings invalid: 一个实体键只能绑定一个九键位置");
  // Digits and the named controls here, back included, are valid control names when each id is
  // distinct.
  a.nine_key_spec.bindings = {{"0", "a"}, {"symbols", "b"}, {"back", "c"}, {"confirm", "d"}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)), kOk);
}

// The app id goes through the same rules as normalize_app_id. In these cases the role must start
// with upper-case "AX" followed by 1–40 letters, and AXWindow is refused. The fingerprint must be
// 64 lower-case characters. A label over 80 or an app name over 100 characters is refused.
TEST(ValidateAction, UiElements) {
  struct Case {
    Action action;
    std::string expected;
  };
  Action names = ui_element("com.tencent.xinWeChat", "AXButton");
  names.ui_element_spec.label = std::string(81, 'l');
  Action app_name = ui_element("com.tencent.xinWeChat", "AXButton");
  app_name.ui_element_spec.app_name = std::string(101, 'a');
  std::string upper_signature = kSignature;
  upper_signature[10] = 'A';
  const std::vector<Case> cases = {
      {ui_element("com.tencent.xinWeChat", "AXButton"), kOk},
      {ui_element("", "AXButton"), "应用标识格式无效"},
      {ui_element("/x", "AXButton"), "应用标识不能包含路径"},
      {ui_element("com.tencent.xinWeChat", "AXWindow"), "不支持的界面控件类型"},
      {ui_element("com.tencent.xinWeChat", "AX"), "不支持的界面控件类型"},
      {ui_element("com.tencent.xinWeChat", "AXtext1"), "不支持的界面控件类型"},
      {ui_element("com.tencent.xinWeChat", "axButton"), "不支持的界面控件类型"},
      {ui_element("com.tencent.xinWeChat", "AX" + std::string(41, 'a')), "不支持的界面控件类型"},
      {ui_element("com.tencent.xinWeChat", "AX" + std::string(40, 'a')), kOk},
      {ui_element("com.tencent.xinWeChat", "AXTextArea", upper_signature), "界面控件定位指纹无效"},
      {ui_element("com.tencent.xinWeChat", "AXTextArea", std::string(63, 'a')), "界面控件定位指纹无效"},
      {names, "界面控件名称无效"},
      {app_name, "界面控件名称无效"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_action(cases[i].action, kDarwin)), cases[i].expected) << "case " << i;
  }
}

// A menu path needs 2–12 items, each non-blank, at most 80 characters and without NUL. An empty
// app id passes but "exe:" alone does not, and the app name is capped at 100 characters.
TEST(ValidateAction, AppMenus) {
  struct Case {
    Action action;
    std::string expected;
  };
  Action long_name = app_menu({"文件", "新建"});
  long_name.app_menu_spec.app_name = std::string(101, 'n');
  const std::vector<Case> cases = {
      {app_menu({"文件", "新建"}), kOk},
      {app_menu({"文件", "新建"}, "com.apple.TextEdit"), kOk},
      {app_menu({"文件", "新建"}, "exe:"), "应用标识格式无效"},
      {app_menu({"文件"}), "应用菜单路径无效"},
      {app_menu({"文件", "   "}), "应用菜单路径无效"},
      {app_menu(std::vector<std::string>(13, "a")), "应用菜单路径无效"},
      {app_menu(std::vector<std::string>(12, "a")), kOk},
      {app_menu({"a", std::string(81, 'x')}), "应用菜单路径无效"},
      {app_menu({"a", std::string("b\0", 2)}), "应用菜单路径无效"},
      {long_name, "应用名称无效"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcome(zx::validate_action(cases[i].action, kDarwin)), cases[i].expected) << "case " << i;
  }
}

// Ids are trimmed before the duplicate check, so "b1" and " b1 " clash. The toggle id may not also
// be a direction or ok, but it may sit on back. Unknown control names are quoted in the message.
// Ids must be non-blank and at most 120 characters.
TEST(ValidateMouseMoveSpec, Table) {
  zx::MouseMoveSpec spec;
  spec.bindings = {{"up", "b1"}, {"down", "b1"}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)),
            "鼠标移动模式的同一颗按键不能重复绑定多个控制位");
  spec.bindings = {{"up", "b1"}, {"down", " b1 "}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)),
            "鼠标移动模式的同一颗按键不能重复绑定多个控制位");
  spec.bindings = {{"ok", "toggle"}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::string_view("toggle"))),
            "打开鼠标移动模式的按键不能同时作为方向键或确定键，否则无法退出");
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)), kOk);
  spec.bindings = {{"back", "toggle"}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::string_view("toggle"))), kOk);
  spec.bindings = {{"jump", "b1"}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)), "鼠标移动模式键位名称无效：jump");
  spec.bindings = {{"up", "  "}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)), "鼠标移动模式绑定的按键标识无效");
  spec.bindings = {{"up", std::string(121, 'b')}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)), "鼠标移动模式绑定的按键标识无效");
  spec.bindings = {{"up", std::string(120, 'b')}};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::nullopt)), kOk);
  spec.bindings = {};
  EXPECT_EQ(outcome(zx::validate_mouse_move_spec(spec, std::string_view("x"))), kOk);
  // Through validate_action there is no toggle button.
  Action a = Action::of_kind(ActionKind::MouseMove);
  a.mouse_move_spec.bindings = {{"ok", "toggle"}};
  EXPECT_EQ(outcome(zx::validate_action(a, kDarwin)), kOk);
}

// Missing labels come out in pad order, skipping bound digits. next_missing_nine_key_label yields
// the same list one label at a time.
TEST(NextMissingNineKeyLabel, YieldsLabelsInPadOrder) {
  zx::KeyBindings bindings;
  for (char c = '0'; c <= '9'; ++c) bindings[std::string(1, c)] = std::string("b") + c;
  const std::vector<std::string_view> expected = {"*", "#", "左", "确定", "右"};
  EXPECT_EQ(zx::missing_nine_key_labels(bindings), expected);
  auto walk = zx::next_missing_nine_key_label(bindings);
  EXPECT_EQ(walk.next(), "*");
  EXPECT_EQ(walk.next(), "#");

  bindings["symbols"] = "s";
  bindings["mode"] = "";  // bound to an empty id counts as missing
  bindings["left"] = "l";
  bindings["confirm"] = "c";
  bindings["right"] = "r";
  EXPECT_EQ(zx::missing_nine_key_labels(bindings), std::vector<std::string_view>{"#"});
  bindings["mode"] = "m";
  EXPECT_TRUE(zx::missing_nine_key_labels(bindings).empty());  // "back" is never required
  // The message lists the given labels joined by "、" inside the brackets.
  EXPECT_EQ(zx::nine_key_incomplete_message({"*", "#"}),
            "九键键位不完整（还缺 *、#），请在「设置九键键位」里登记全部键位。");
}

}  // namespace

namespace {

// The platform name comes from the backend; the recording fake answers "darwin" unless told otherwise.
TEST(ValidateShortcutKeys, UsesTheBackendsPlatformName) {
  zx::testing::FakeBackend mac;
  const std::string mac_name = mac.platform_name();
  EXPECT_EQ(outcome(zx::validate_shortcut_keys(std::vector<std::string>{"f24"}, mac_name)),
            "macOS 不支持这个按键，请选择 F1–F20 或其他按键");
  // A fake told "linux" reports that name, so f24 passes.
  zx::testing::FakeBackend other("linux");
  const std::string other_name = other.platform_name();
  EXPECT_EQ(outcome(zx::validate_shortcut_keys(std::vector<std::string>{"f24"}, other_name)), kOk);
}

}  // namespace
