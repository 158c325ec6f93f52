#pragma once

// Every user-facing text of the mapping engine, kept together so they can be compared byte for byte.
// "{}" marks a placeholder, filled in order by fill_message.

#include <initializer_list>
#include <string>
#include <string_view>

namespace zx::engine_msg {

// Source status.
inline constexpr std::string_view kWaitingForDeviceHint =
    "等待遥控器接入，请插入接收器或连接蓝牙后点「重新检测」。";
inline constexpr std::string_view kDisconnectedHint = "设备已断开连接，请唤醒或重新连接。";
inline constexpr std::string_view kPartialKeysHint = "仅部分按键可用，完整按键独占接口（MI_04）尚未就绪：{}";
inline constexpr std::string_view kPartialKeysMarker = "部分按键";

// Start-up.
inline constexpr std::string_view kLibraryReadFailed = "读取现有配置文件失败（已保护原文件未被覆盖）：{}";

// Battery.
inline constexpr std::string_view kLowBattery = "「{}」电量低（{}%），请及时更换电池或充电";

// Library changes.
inline constexpr std::string_view kSaveBlockedByLoadError =
    "{}。为避免覆盖原文件，已阻止直接保存；请先修复或备份恢复原 remotes.json。";
inline constexpr std::string_view kStaleRevision =
    "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改";
inline constexpr std::string_view kSettingsBlockedByLoadError =
    "{}。为避免覆盖原文件，已阻止写入；请先备份或修复原 remotes.json。";
inline constexpr std::string_view kSwitchBlockedByLoadError =
    "切换配置方案失败（原配置文件存在读取错误，请先修复或备份恢复）：{}";
inline constexpr std::string_view kSwitchSaveFailed = "切换配置方案失败（配置已被外部修改）：{}";
inline constexpr std::string_view kProfileSwitched = "已切换配置方案：{}";

// Refused writes (write_refusal_text.hpp). The interface settings at a damaged start: the load error.
inline constexpr std::string_view kVoiceHudBlockedByLoadError =
    "{}。为避免覆盖损坏的原配置，已阻止写入界面设置；请先备份或修复原 remotes.json。";
inline constexpr std::string_view kOnboardingBlockedByLoadError =
    "{}。为避免覆盖损坏的原配置，已阻止写入引导状态；请先备份或修复原 remotes.json。";
// The chat-focus settings: the file's load error; the store's error.
inline constexpr std::string_view kChatFocusSaveBlocked =
    "{}。为避免覆盖原文件，已阻止保存；请先备份或修复 chat-focus.json。";
inline constexpr std::string_view kChatFocusSaveFailed = "保存聊天输入框设置失败：{}";
// The files held what the writer had not seen, and the program has taken them over since.
inline constexpr std::string_view kChangedAndTakenOver =
    "配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操作一次";
// "remotes.json" stopped reading after a good read in this session (no banner is shown): its read error.
inline constexpr std::string_view kUnreadableSinceRead =
    "{}。为避免覆盖原文件，已阻止写入；请点击「重新检测」，再点「备份原文件并重置」";

// HUD and voice.
inline constexpr std::string_view kGridCellTitle = "格位 {}";
inline constexpr std::string_view kVoiceRemoteMicLabel = "正在收音 · 遥控器麦克风";
inline constexpr std::string_view kVoiceComputerMicLabel = "正在语音输入 · 电脑麦克风";
inline constexpr std::string_view kVoiceLimitReached = "已达到单次 60 秒录音上限，自动结束本次语音";

// describe_action.
inline constexpr std::string_view kDescribeHold = "按住 {}";
inline constexpr std::string_view kDescribeToggleApp = "应用: {}";
inline constexpr std::string_view kDescribeFile = "打开 {}";
inline constexpr std::string_view kDescribeMinimize = "最小化窗口";
inline constexpr std::string_view kDescribeClose = "关闭窗口";
inline constexpr std::string_view kDescribeQuit = "退出应用";
inline constexpr std::string_view kDescribeVoice = "语音输入";
inline constexpr std::string_view kDescribeText = "输入「{}」";
inline constexpr std::string_view kDescribeGrid = "九宫格 · {}";
inline constexpr std::string_view kDescribeGridUnnamed = "九宫格面板";
inline constexpr std::string_view kDescribeNineKey = "九键输入";
inline constexpr std::string_view kDescribeCheatSheet = "键位速查";
inline constexpr std::string_view kDescribeMacro = "动作链 · {}";
inline constexpr std::string_view kDescribeMacroUnnamed = "动作链 ({} 步)";
inline constexpr std::string_view kDescribeCycleProfile = "切换配置方案";
inline constexpr std::string_view kDescribeUiElement = "{} {}";  // operation, element
inline constexpr std::string_view kDescribeUiPress = "点击";
inline constexpr std::string_view kDescribeUiFocus = "聚焦";
inline constexpr std::string_view kDescribeUiUnnamed = "控件";
inline constexpr std::string_view kDescribeAppMenu = "菜单 {}";
inline constexpr std::string_view kDescribeMouseLeft = "鼠标左键";
inline constexpr std::string_view kDescribeMouseDouble = "鼠标双击";
inline constexpr std::string_view kDescribeMouseRight = "鼠标右键";
inline constexpr std::string_view kDescribeMouseMiddle = "鼠标中键";
inline constexpr std::string_view kDescribeMouseMove = "鼠标移动模式";
inline constexpr std::string_view kDescribeMacShortcut = "快捷指令 · {}";
inline constexpr std::string_view kDescribeRepeatSingle = "连发单击";
inline constexpr std::string_view kDescribeHoldSingle = "按住不放";

// Action execution, the application switcher and mouse-move mode.
inline constexpr std::string_view kSwitcherNotShown =
    "系统未弹出应用切换器（当前前台窗口可能具有管理员权限，Windows 会拦截普通程序发送 "
    "Alt+Tab；请先切回普通窗口，"
    "或以管理员身份运行 Zentravox）";
inline constexpr std::string_view kMacroCancelled = "已中止正在执行的动作链";
inline constexpr std::string_view kCheatSheetLayerTitle = "{} · {}";
inline constexpr std::string_view kMouseMoveNoRemote = "当前没有激活的遥控器配置，无法进入鼠标移动模式";
inline constexpr std::string_view kMouseMoveSameAsOpener =
    "鼠标移动模式的「{}」不能与触发键相同，请先在设置中修改键位";
inline constexpr std::string_view kMouseMoveMissingButton =
    "鼠标移动模式的「{}」绑定按键不存在，请重新指定键位";
inline constexpr std::string_view kMouseMoveMissingBinding =
    "鼠标移动模式缺少「{}」按键绑定，请先补全全部 5 个控制键";
inline constexpr std::string_view kMouseMoveNotFound =
    "未自动识别到「{}」按键，请在「设置鼠标控制键」里手动指定";
inline constexpr std::string_view kMouseMoveDuplicate = "鼠标移动模式的 5 个控制键不能重复绑定同一个按键";
inline constexpr std::string_view kMouseMoveOpenerLabel = "触发键";
inline constexpr std::string_view kMouseMoveOkLabel = "确定";

// Replaces each "{}" of the template, in order, by the next argument; extra markers stay as they are.
inline std::string fill_message(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  std::size_t pos = 0;
  while (pos < message.size()) {
    const std::size_t marker = message.find("{}", pos);
    if (marker == std::string_view::npos || next == args.end()) break;
    out.append(message.substr(pos, marker - pos));
    out.append(*next++);
    pos = marker + 2;
  }
  out.append(message.substr(pos));
  return out;
}

}  // namespace zx::engine_msg
