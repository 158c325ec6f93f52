/*
 * Holds the model's fixed user-facing texts as constexpr string_view constants in zx::msg. The
 * first group covers errors met while reading an action, and the last two are default names. Being
 * inline, each constant has one definition shared by every translation unit that includes the
 * header. Each view refers to a string literal with static storage, so it never dangles.
 */
#pragma once

// The model's user-facing texts, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::msg {

// Reading an action.
inline constexpr std::string_view kEnterOnlyForText = "只有输入文本支持自动回车";
inline constexpr std::string_view kExtraSpec = "当前动作类型包含多余配置";
// This text and the next one are a pair: data that belongs only to one action kind turns up on a
// different kind.
inline constexpr std::string_view kCellsOutsideGrid = "非九宫格动作不能包含格位数据";
inline constexpr std::string_view kStepsOutsideMacro = "非动作链不能包含步骤数据";
inline constexpr std::string_view kUnknownActionKind = "未知动作类型";
// Unlike the surplus-field texts around it, this text and kInvalidUiElementOp and
// kUnsupportedMouseAction cover a field that is present but has a value that is not allowed.
inline constexpr std::string_view kInvalidHoldMode = "修饰键保持方式无效";
inline constexpr std::string_view kGridExtraFields = "九宫格动作包含多余字段";
inline constexpr std::string_view kNineKeyExtraFields = "九键输入动作包含多余字段";
inline constexpr std::string_view kMacroExtraFields = "动作链包含多余字段";
inline constexpr std::string_view kCycleProfileExtraFields = "切换配置方案动作包含多余字段";
inline constexpr std::string_view kUiElementExtraFields = "界面控件动作包含多余字段";
inline constexpr std::string_view kInvalidUiElementOp = "界面控件操作方式无效";
inline constexpr std::string_view kAppMenuExtraFields = "应用菜单动作包含多余字段";
inline constexpr std::string_view kMouseExtraFields = "鼠标动作包含多余字段";
inline constexpr std::string_view kUnsupportedMouseAction = "不支持的鼠标动作";
inline constexpr std::string_view kMouseMoveExtraFields = "鼠标移动模式动作包含多余字段";
inline constexpr std::string_view kMacShortcutExtraFields = "快捷指令动作包含多余字段";
inline constexpr std::string_view kRepeatSingleExtraFields = "连发单击动作包含多余字段";
inline constexpr std::string_view kHoldSingleExtraFields = "按住不放动作包含多余字段";

// Defaults.
inline constexpr std::string_view kDefaultProfileName = "默认方案";
// These two are fallback names rather than errors.
inline constexpr std::string_view kDefaultButtonName = "新按钮";

}  // namespace zx::msg
