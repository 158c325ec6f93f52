/*
 * Holds the user-facing messages of backup export and import as string_view constants in one
 * namespace, grouped by the stage that shows them. Messages with a "{}" placeholder are filled in
 * order by fill_message; the others are returned or wrapped as they stand.
 */
#pragma once

// User-facing texts of backup export and import, kept together so they can be compared byte for byte.
// "{}" is filled with fill_message (util/message_template.hpp); "–" is U+2013.

#include <string_view>

namespace zx::backup_msg {

// Writing a backup document.
inline constexpr std::string_view kUnsupportedFormat = "不支持的备份文件格式";
// The one placeholder is the upper bound of the accepted remote count.
inline constexpr std::string_view kNeedRemotes = "备份文件需包含 1–{} 只遥控器";
inline constexpr std::string_view kTooManyRemotes = "备份文件最多包含 {} 只遥控器";
inline constexpr std::string_view kActiveUnknown = "备份文件中的 active 遥控器标识不存在";
inline constexpr std::string_view kDuplicateRemoteId = "备份文件中的遥控器标识重复";
// The 30 MB figure is fixed in the text rather than filled in, so changing the size limit also
// means editing this message and kImportTooLarge.
inline constexpr std::string_view kTooLarge = "备份文件超过 30 MB，请适当压缩遥控器图片大小";
inline constexpr std::string_view kTooDeep =
    "备份内容嵌套超过 {} 层，导出后将无法导入；请精简设置或聊天聚焦配置中嵌套过深的内容";

// Export commands.
inline constexpr std::string_view kUnsupportedScope = "不支持的导出范围：{}";
inline constexpr std::string_view kRemoteNotFound = "找不到指定的遥控器（{}），请刷新列表后重试";
inline constexpr std::string_view kNoActiveRemote = "当前没有选中遥控器";
inline constexpr std::string_view kLibraryCorrupt = "主配置文件已损坏，无法导出完整备份：{}";
inline constexpr std::string_view kChatFocusCorrupt =
    "chat-focus.json 已损坏，无法导出完整备份（避免写入默认值）：{}";
inline constexpr std::string_view kProfileNotFound = "找不到指定的配置方案，请刷新后重试";
inline constexpr std::string_view kProfileWriteFailed = "导出方案失败：{}";
// Takes three values in order, as optional_text_arg and export_profile_json fill it: the argument
// key, the command name and the complaint about the value.
inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";

// Import, reading the text (each shown inside kParseFailed).
inline constexpr std::string_view kParseFailed = "配置文件解析失败：{}";
inline constexpr std::string_view kImportTooLarge = "导入文件超过 30 MB 上限";
inline constexpr std::string_view kImportNotObject = "导入文件必须是 JSON 对象";
inline constexpr std::string_view kImportUnsupportedFormat = "不支持的备份格式：{}";
inline constexpr std::string_view kImportUnknownForm =
    "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）";
inline constexpr std::string_view kImportNoRemotes = "备份文件缺少遥控器配置";
inline constexpr std::string_view kImportActiveNotText = "备份文件中的 active 字段格式无效（必须为字符串）";
inline constexpr std::string_view kImportScopeInvalid =
    "备份文件中的 scope 字段无效（仅支持 library 或 remote）";
inline constexpr std::string_view kImportRemoteScopeCount =
    "单遥控器备份（scope=remote）必须且只能包含 1 只遥控器";
inline constexpr std::string_view kImportSettingsNotObject =
    "备份文件中的 settings 字段格式无效（必须为 JSON 对象）";
inline constexpr std::string_view kImportChatFocusNotObject =
    "备份文件中的 chat_focus 字段格式无效（必须为 JSON 对象）";
inline constexpr std::string_view kImportRemoteScopeGlobals =
    "单遥控器备份（scope=remote）不允许携带全局 settings 或 chat_focus 字段";

// Import, later stages (shown as they are).
inline constexpr std::string_view kImportChatFocusInvalid = "备份中的聊天聚焦配置无效：{}";
inline constexpr std::string_view kImportChatFocusWriteFailed = "序列化聊天聚焦配置失败：{}";
// The placeholder comes first, so the underlying error leads and the advice follows it.
inline constexpr std::string_view kImportLibraryCorrupt =
    "{}。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。";
inline constexpr std::string_view kImportChatFocusCorrupt =
    "{}。为避免覆盖损坏的 chat-focus.json，请先备份或修复后再导入。";
inline constexpr std::string_view kImportNoActiveRemote = "缺少当前遥控器";
// The 24 in this message and in the two remote-count messages below is literal text, separate from
// kMaxImportProfiles and kMaxImportRemotes, so a changed limit has to be changed in both places.
inline constexpr std::string_view kImportTooManyProfiles = "每只遥控器最多保存 24 个配置方案";
inline constexpr std::string_view kImportNothingToImport = "备份文件中没有可导入的遥控器";
inline constexpr std::string_view kImportMergeTooManyRemotes = "导入后遥控器数量将超过上限（最多 24 只）";
inline constexpr std::string_view kImportTooManyRemotes = "最多保存 24 只遥控器";
inline constexpr std::string_view kImportSaveFailed = "导入备份写入失败：{}";

// Names given by an import.
inline constexpr std::string_view kImportedRemoteName = "导入的遥控器";

}  // namespace zx::backup_msg
