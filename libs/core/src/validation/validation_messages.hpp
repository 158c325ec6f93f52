/*
 * Collects every user-facing message of action, remote and profile validation as inline constexpr
 * string_view constants, so each text has one definition across translation units and needs no
 * allocation when a failing check returns it. The groups follow what they report, from key lists
 * and actions through remotes, profiles, voice settings and raw packets. Several texts spell out
 * numeric limits that are also constants in remote_validation.hpp. Nothing links a text to its
 * constant, so changing a limit means editing the text as well.
 */
#pragma once

// User-facing texts of action, remote and profile validation, kept together so they can be compared
// byte for byte. "–" is U+2013.

#include <string_view>

namespace zx::validation_msg {

// Key lists.
inline constexpr std::string_view kPickKeys = "请选择一个按键或组合键";
inline constexpr std::string_view kBadKeys = "组合键包含重复或不支持的按键";
inline constexpr std::string_view kMacosKey = "macOS 不支持这个按键，请选择 F1–F20 或其他按键";

// Actions.
inline constexpr std::string_view kPickCommonAction = "请选择常见操作";
inline constexpr std::string_view kOneModifier = "只能选择一个修饰键";
inline constexpr std::string_view kPickAppOrFile = "请选择应用或文件";
inline constexpr std::string_view kBadOpenWith = "打开方式无效";
inline constexpr std::string_view kTextLength = "请输入 1–10000 个字符";
inline constexpr std::string_view kTextControlChars = "文本包含不支持的控制字符";
inline constexpr std::string_view kPanelName = "面板名称应为 0–60 字";
inline constexpr std::string_view kNineCells = "九宫格面板必须包含 9 个格位";
inline constexpr std::string_view kCellName = "格位名称应为 0–60 字";
inline constexpr std::string_view kCellCommon = "九宫格格位不支持此常见操作";
inline constexpr std::string_view kCellKind = "九宫格格位不支持此动作类型";
inline constexpr std::string_view kCellNeedsAction = "请至少为一个格位设置动作";
// The one English text here; it ends in a colon and a space, so whatever is appended after it
// reads as the detail.
inline constexpr std::string_view kNineKeyPrefix = "nine-key bindings invalid: ";
inline constexpr std::string_view kNineKeyBadControl = "九键键位配置包含无效按键";
inline constexpr std::string_view kNineKeyDuplicate = "一个实体键只能绑定一个九键位置";
inline constexpr std::string_view kMacroName = "动作链名称应为 0–60 字";
inline constexpr std::string_view kMacroSteps = "动作链需包含 1–8 个步骤";
inline constexpr std::string_view kStepCommon = "动作链步骤不支持此常见操作";
inline constexpr std::string_view kStepKind = "动作链步骤不支持此动作类型";
inline constexpr std::string_view kStepDelay = "步骤等待时间应为 0–10000 毫秒";
inline constexpr std::string_view kUiElementRole = "不支持的界面控件类型";
inline constexpr std::string_view kUiElementSignature = "界面控件定位指纹无效";
inline constexpr std::string_view kUiElementNames = "界面控件名称无效";
inline constexpr std::string_view kMenuPath = "应用菜单路径无效";
inline constexpr std::string_view kAppName = "应用名称无效";
inline constexpr std::string_view kMacShortcutName = "请输入 1–120 字的快捷指令名称";

// App ids.
inline constexpr std::string_view kAppIdPath = "应用标识不能包含路径";
inline constexpr std::string_view kAppIdFormat = "应用标识格式无效";
inline constexpr std::string_view kAppIdSelf = "不能为当前遥控器软件自身创建应用层";

// Mouse-move mode.
inline constexpr std::string_view kMouseMoveControlPrefix = "鼠标移动模式键位名称无效：";
inline constexpr std::string_view kMouseMoveButtonId = "鼠标移动模式绑定的按键标识无效";
inline constexpr std::string_view kMouseMoveDuplicate = "鼠标移动模式的同一颗按键不能重复绑定多个控制位";
// Gives its reason in the text itself: a toggle key that is also a direction or OK key would leave
// no way out of the mode.
inline constexpr std::string_view kMouseMoveToggle =
    "打开鼠标移动模式的按键不能同时作为方向键或确定键，否则无法退出";

// Nine-key completeness (the engine's refusal, built from next_missing_nine_key_label).
// The missing labels joined by kNineKeyLabelSeparator.
inline constexpr std::string_view kNineKeyIncomplete =
    "九键键位不完整（还缺 {}），请在「设置九键键位」里登记全部键位。";
// Joining two labels A and B with this gives A、B with no spaces.
inline constexpr std::string_view kNineKeyLabelSeparator = "、";

// Remotes.
inline constexpr std::string_view kRemoteId = "遥控器标识无效";
inline constexpr std::string_view kRemoteName = "遥控器名称应为 1–100 字";
// The 1–8 here must match kMaxConnections in remote_validation.hpp; the text is fixed, not built
// from the constant.
inline constexpr std::string_view kConnectionCount = "每只遥控器接受 1–8 种接收端";
inline constexpr std::string_view kUnits = "接收端标识无效";
inline constexpr std::string_view kVendorIdSource = "蓝牙厂商编号来源无效";
inline constexpr std::string_view kDuplicateConnection = "同一种接收端只能登记一次";
inline constexpr std::string_view kNoRemoteMic = "这只遥控器不支持遥控器麦克风";
// The 24 here must match kMaxProfiles.
inline constexpr std::string_view kProfileCount = "每只遥控器保存 1–24 个配置方案";
inline constexpr std::string_view kDuplicateProfileId = "配置方案标识重复";
inline constexpr std::string_view kBadKeyId = "遥控器的实体键码无效";
inline constexpr std::string_view kActiveProfile = "当前配置方案无效";

// Profiles.
inline constexpr std::string_view kProfileVersion = "不支持的配置版本";
inline constexpr std::string_view kProfileName = "设备名称应为 1–100 字";
// The 128 here must match kMaxButtons.
inline constexpr std::string_view kTooManyButtons = "每个设备最多 128 个按钮";
// One text serves both a repeated and an invalid button id.
inline constexpr std::string_view kButtonId = "按钮标识重复或无效";
inline constexpr std::string_view kButtonName = "按钮名称无效";
inline constexpr std::string_view kTriggerId = "实体按键标识无效";
inline constexpr std::string_view kTriggerTaken = "同一实体键不能绑定两个按钮";
inline constexpr std::string_view kExtraTriggers = "附加实体按键标识无效";
inline constexpr std::string_view kExtraWithoutTrigger = "附加实体按键标识缺少主键码";
inline constexpr std::string_view kButtonRole = "按钮角色标识无效";
inline constexpr std::string_view kRect = "按钮区域超出图片范围";
inline constexpr std::string_view kRepeatSingleOnlyLong = "「连发单击动作」只能用于长按手势";
inline constexpr std::string_view kHoldSingleOnlyLong = "「按住不放」只能用于长按手势";
inline constexpr std::string_view kVoiceOnlySingle = "双击和长按不支持语音动作";
inline constexpr std::string_view kMouseOnlySingle = "双击和长按不支持鼠标按键";
inline constexpr std::string_view kMouseButtons = "实体按键只支持绑定鼠标左键、右键或中键";
inline constexpr std::string_view kMouseExclusive = "绑定鼠标按键后不能同时设置双击或长按";
// The 32 here must match kMaxAppLayers.
inline constexpr std::string_view kTooManyLayers = "每个设备最多 32 个应用层";
// Like kButtonId, one text for a repeated or an invalid layer id.
inline constexpr std::string_view kLayerId = "应用层标识重复或无效";
inline constexpr std::string_view kDuplicateLayerApp = "同一应用不能重复创建应用层";
inline constexpr std::string_view kLayerName = "应用层名称应为 1–100 字";
inline constexpr std::string_view kLayerUnknownButton = "应用层引用了不存在的按钮";
inline constexpr std::string_view kLayerFixedButton = "固定按键不支持应用层覆盖";
inline constexpr std::string_view kLayerEmptyOverride = "应用层按键覆盖不能为空";
// Names no number, so kMaxImageBytes can change without touching this text.
inline constexpr std::string_view kImageTooLarge = "设备图片过大";

// Voice settings and raw packets.
inline constexpr std::string_view kGain = "语音增益无效";
inline constexpr std::string_view kPacketSource = "按键原始报文来源标识无效";
inline constexpr std::string_view kPacketTransport = "按键原始报文通道标识无效";
inline constexpr std::string_view kPacketHex = "按键原始报文十六进制数据无效";

}  // namespace zx::validation_msg
