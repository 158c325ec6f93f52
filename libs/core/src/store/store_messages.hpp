#pragma once

// Every user-facing text of the configuration store, kept together so they can be compared byte for byte.
// "{}" marks where fill_message puts a value; a text ending in "：" is followed by an error's description.

#include <string_view>

namespace zx::store_msg {

// Library checks and limits.
inline constexpr std::string_view kUnsupportedVersion = "不支持的配置版本";
inline constexpr std::string_view kTooManyRemotes = "最多保存 {} 只遥控器";  // the limit
inline constexpr std::string_view kRemoteIdInvalid = "遥控器标识无效";
inline constexpr std::string_view kMissingActiveRemote = "缺少当前遥控器";
inline constexpr std::string_view kLibraryTooLarge = "配置总量超过 30 MB，请减少图片大小";

// Revision conflicts.
inline constexpr std::string_view kLibraryConflict =
    "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";
inline constexpr std::string_view kLibraryConflictForChatFocus =
    "主配置文件已被其他进程（如命令行工具）修改，请刷新后再保存聊天输入框设置以避免状态不一致";
inline constexpr std::string_view kChatFocusConflict =
    "聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改";

// Locks and the commit journal (each followed by the system's description unless noted).
inline constexpr std::string_view kLockOpenFailed = "无法打开配置锁文件：";
inline constexpr std::string_view kLockFailed = "无法获取配置锁：";
inline constexpr std::string_view kReadLockFailed = "无法获取配置读锁：";
inline constexpr std::string_view kJournalKeepsReturning =
    "配置目录中存在未清理的事务日志，无法在当前权限下安全恢复；请检查目录写权限后重试。";
inline constexpr std::string_view kRemoveCommitFile = "无法清理配置事务文件 {}：";  // the path; + error
inline constexpr std::string_view kRollbackReadFailed = "读取现有 remotes.json 备份失败：";
inline constexpr std::string_view kChatWriteRolledBack = "写入 chat-focus.json 失败（已回滚 remotes.json）：";
// The write's error, then the rollback's.
inline constexpr std::string_view kChatWriteRollbackFailed =
    "写入 chat-focus.json 失败（{}），且回滚 remotes.json 也失败（{}）";

// Loading.
inline constexpr std::string_view kConfigFileTooLarge = "配置文件过大";
inline constexpr std::string_view kLearnedFileCorrupt = "开发期遥控器配置已损坏或无法读取";
inline constexpr std::string_view kDocumentNotObject = "配置必须是对象";
inline constexpr std::string_view kRemotesNotArray = "遥控器列表格式无效";
inline constexpr std::string_view kActiveNotText = "遥控器 active 字段无效";
inline constexpr std::string_view kSettingsNotObject = "配置 settings 字段无效";
inline constexpr std::string_view kV02MissingProfiles = "0.2.0 配置缺少 profiles";
inline constexpr std::string_view kV02SettingsNotObject = "0.2.0 配置 settings 字段无效";
inline constexpr std::string_view kRemoteNotObject = "遥控器格式无效";
inline constexpr std::string_view kRemoteNameMissing = "遥控器名称缺失";
inline constexpr std::string_view kRemoteConnectionsMissing = "缺少接收端配置";
inline constexpr std::string_view kRemoteProfilesMissing = "缺少配置方案";
inline constexpr std::string_view kVoiceProtocolInvalid = "遥控器语音协议无效";
inline constexpr std::string_view kRemoteVoiceInvalid = "遥控器 voice 字段无效";
inline constexpr std::string_view kRemoteActiveProfileInvalid = "遥控器 active_profile_id 字段无效";
inline constexpr std::string_view kLearnedRemotesNotArray = "开发期遥控器配置格式无效";
inline constexpr std::string_view kLearnedEntryNotObject = "开发期遥控器条目格式无效";
inline constexpr std::string_view kLearnedEntryMissingProfile = "开发期遥控器缺少 profile";
inline constexpr std::string_view kLearnedProfileInvalid = "开发期遥控器 profile 无效：";  // + reader's text
inline constexpr std::string_view kLearnedIdInvalid = "开发期遥控器标识无效";
inline constexpr std::string_view kLearnedTransportMissing = "开发期遥控器缺少 transport";
inline constexpr std::string_view kLearnedTransportInvalid = "开发期遥控器连接方式无效";
inline constexpr std::string_view kLearnedSettingsInvalid = "开发期遥控器 settings 字段无效";
inline constexpr std::string_view kLearnedActiveInvalid = "开发期遥控器 active 字段无效";
inline constexpr std::string_view kLearnedActiveUnknown = "开发期遥控器 active 标识不存在";

// Names given by migration.
inline constexpr std::string_view kDefaultRemoteName = "遥控器";
inline constexpr std::string_view kReceiverRemoteName = "遥控器 0416:0602";

// Display prefixes of the error kinds.
inline constexpr std::string_view kIoDisplayPrefix = "configuration I/O error: ";
inline constexpr std::string_view kJsonDisplayPrefix = "configuration JSON error: ";

}  // namespace zx::store_msg
