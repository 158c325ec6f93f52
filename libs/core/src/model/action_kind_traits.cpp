/*
 * Holds one constant row of traits per ActionKind and looks rows up by the kind's numeric value. A
 * compile-time check makes row i describe the kind whose value is i, so lookup is a plain index,
 * and a value past the end falls back to the first row, the None kind. The columns give the names,
 * catalogue place, allowed gestures, stored fields the reader refuses with their message, and
 * whether the kind has a payload or may sit in a grid cell, a macro or the long-press repeat.
 */
#include "model/action_kind_traits.hpp"

#include "model/model_messages.hpp"

namespace zx {
namespace {

using enum ActionKind;
// Gesture sets for kinds tied to a single press: Voice and Mouse allow only a tap, RepeatSingle
// and HoldSingle only a hold.
constexpr std::uint8_t kTapOnly = kGestureTap;
constexpr std::uint8_t kHoldOnly = kGestureHold;
// kKTAX refuses all four stored fields (keys, target, application, text), so such a kind keeps
// only its own nested data; kKAX refuses the same set but leaves target readable.
constexpr std::uint8_t kKTAX = kFieldKeys | kFieldTarget | kFieldApplication | kFieldText;
constexpr std::uint8_t kKAX = kFieldKeys | kFieldApplication | kFieldText;

// clang-format off
constexpr std::array<ActionKindTraits, kActionKindCount> kTraits = {{
//  kind            name               display name         pos gestures     note  refused  refused text                   payload grid   macro  repeat
  {None,           "none",            "无操作",              0, kAllGestures, "",   0,       "",                            false,  true,  false, false},
  {Shortcut,       "shortcut",        "按键 / 组合键",       1, kAllGestures, "",   0,       "",                            true,   true,  true,  true},
  {Common,         "common",          "常见操作",            2, kAllGestures, "",   0,       "",                            true,   true,  true,  true},
  {Hold,           "hold",            "按住 / 锁定修饰键",   3, kAllGestures, "",   0,       "",                            true,   false, false, false},
  {ToggleApp,      "toggle_app",      "打开 / 收起 App",     4, kAllGestures, "",   0,       "",                            true,   true,  true,  false},
  {File,           "file",            "打开文件",            5, kAllGestures, "",   0,       "",                            true,   true,  true,  false},
  {MinimizeWindow, "minimize_window", "收起当前窗口",        6, kAllGestures, "",   0,       "",                            false,  true,  true,  false},
  {CloseWindow,    "close_window",    "关闭当前窗口",        7, kAllGestures, "",   0,       "",                            false,  true,  true,  false},
  {QuitApp,        "quit_app",        "退出当前应用",        8, kAllGestures, "",   0,       "",                            false,  true,  true,  false},
  {Voice,          "voice",           "语音输入",            9, kTapOnly,     "",   0,       "",                            false,  false, false, false},
  {Text,           "text",            "输入文本",           10, kAllGestures, "",   0,       "",                            true,   true,  true,  true},
  {Grid,           "grid",            "九宫格面板",         11, kAllGestures, "",   kKAX,    msg::kGridExtraFields,         true,   false, false, false},
  {NineKey,        "nine_key",        "九键输入",           12, kAllGestures, "",   kKTAX,   msg::kNineKeyExtraFields,      true,   false, false, false},
  {CheatSheet,     "cheat_sheet",     "键位速查浮层",       14, kAllGestures, "",   0,       "",                            false,  false, false, false},
  {Macro,          "macro",           "多步动作链",         15, kAllGestures, "",   kKAX,    msg::kMacroExtraFields,        true,   true,  false, false},
  {CycleProfile,   "cycle_profile",   "循环切换方案",       16, kAllGestures, "",   kKTAX,   msg::kCycleProfileExtraFields, false,  true,  false, false},
  {UiElement,      "ui_element",      "界面控件动作",       17, kAllGestures, "",   kFieldKeys | kFieldText, msg::kUiElementExtraFields, true, true, true, true},
  {AppMenu,        "app_menu",        "应用菜单命令",       18, kAllGestures, "",   kFieldKeys | kFieldTarget | kFieldText, msg::kAppMenuExtraFields, true, true, true, true},
  {Mouse,          "mouse",           "鼠标按键",           19, kTapOnly,     "",   kKAX,    msg::kMouseExtraFields,        true,   true,  true,  false},
  {MouseMove,      "mouse_move",      "鼠标移动模式",       13, kAllGestures, "",   kKTAX,   msg::kMouseMoveExtraFields,    true,   false, false, false},
  {MacShortcut,    "mac_shortcut",    "运行快捷指令",       20, kAllGestures, "仅 macOS 支持", kKAX, msg::kMacShortcutExtraFields, true, true, true, true},
  {RepeatSingle,   "repeat_single",   "连发单击动作",       21, kHoldOnly,
   "按住不放时连续重复当前单击动作，可与双击同时使用",                  kKTAX,   msg::kRepeatSingleExtraFields, false,  false, false, true},
  {HoldSingle,     "hold_single",     "按住不放",           22, kHoldOnly,
   "按下时按住单击设的按键、松手才松开，和按住真键盘一样；单击须为按键或组合键，不能同时设双击",
                                                                                 kKTAX,   msg::kHoldSingleExtraFields,   false,  false, false, true},
}};
// clang-format on

// The rows must sit at their kind's index, so a lookup is an index.
constexpr bool rows_in_order() {
  // Each row's kind, cast to its number, must equal the row's index; catalogue_position is
  // separate from this order, which is why MouseMove can show at position 13 while sitting after
  // Mouse.
  for (std::size_t i = 0; i < kTraits.size(); ++i) {
    if (static_cast<std::size_t>(kTraits[i].kind) != i) return false;
  }
  return true;
}
// A row put out of place, or trailing default rows when kActionKindCount grows without a new row
// (their kind is 0), stop the build here instead of making lookups return the wrong row.
static_assert(rows_in_order());

}  // namespace

const ActionKindTraits& action_kind_traits(ActionKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // Because rows are in kind order, the cast value is the row index: Text reads kTraits[10]. Any
  // value at or beyond kActionKindCount gets kTraits[0], the None row, so the returned reference
  // always points into the table.
  return i < kTraits.size() ? kTraits[i] : kTraits[0];
}

const std::array<ActionKindTraits, kActionKindCount>& all_action_kind_traits() {
  // Enumeration order, not catalogue order; every call returns the same static table.
  return kTraits;
}

}  // namespace zx
