/*
 * Holds every fixed text as a constexpr string_view: help and description texts for the command
 * tree, error messages and hints for loading, committing and reloading the configuration, and
 * messages about remotes, profiles, keys, layers, actions and backups. Error sites pair one
 * message with one hint from here. Each "{}" is filled by fill_message, and prefix messages are
 * joined with an error's display text. Callers copy a value with std::string(...) before joining
 * it to other text, as command_tree.cpp does.
 */
#pragma once

// Every text that zentravox-cli itself shows to the user, kept together so they can be compared byte for
// byte. A message ending in "：" is followed by the underlying error's text.

#include <string_view>

namespace zx::cli_text {

// Program and command tree.
inline constexpr std::string_view kProgramName = "zentravox-cli";
// Printed by -V/--version after the program name and one space, as build_tree sets up.
inline constexpr std::string_view kVersion = "1.0.0";
// The root command's description heads the top-level help, which the parser also prints, with
// status 2, when the program is run without any words.
inline constexpr std::string_view kRootDescription =
    "Zentravox 配置命令行：查看和修改遥控器、配置方案与按键动作。只读写配置，不发送按键。";
// Help texts for the three global options; CliFormatter repeats these same three options under
// kGlobalOptionsGroup in each subcommand's own help.
inline constexpr std::string_view kJsonHelp = "输出 JSON，供 AI 或脚本解析";
inline constexpr std::string_view kDryRunHelp = "只显示会改什么，不实际写入文件";
inline constexpr std::string_view kConfigDirHelp = "配置目录（默认与主程序相同）";
// Heading of the group that CliFormatter::make_help appends to a subcommand's full help; the
// root's help already lists these options in their usual place and gets no second copy.
inline constexpr std::string_view kGlobalOptionsGroup = "Global options";
// Status takes its description when it is added. Each group takes its text from finish_group,
// after its subcommands are added. The two backup commands carry theirs on their own subcommands.
inline constexpr std::string_view kStatusDescription = "查看当前遥控器、配置方案和连接概况";
inline constexpr std::string_view kRemotesDescription = "列出或切换遥控器";
inline constexpr std::string_view kProfilesDescription = "列出或切换配置方案";
inline constexpr std::string_view kKeysDescription = "查看、设置或清除按键动作";
inline constexpr std::string_view kLayersDescription = "查看或编辑应用层覆盖";
inline constexpr std::string_view kActionsDescription = "查询可用动作类型与参数说明";
inline constexpr std::string_view kConfigDescription = "校验或迁移配置文件（支持 0.2.0 / 0.3.x 无损升级）";
inline constexpr std::string_view kExportBackupDescription =
    "导出包含全部遥控器、图片与按键初始报文的完整备份文件";
inline constexpr std::string_view kImportBackupDescription =
    "从完整备份、remotes.json 或旧版单方案文件恢复配置";
// Help for --out and --remote of export-backup; leaving out --remote makes to_command give no
// remote filter.
inline constexpr std::string_view kOutHelp = "输出的备份文件路径（.json）";
inline constexpr std::string_view kRemoteFilterHelp = "只导出指定遥控器（id 或名称；省略则导出全部遥控器）";
inline constexpr std::string_view kFileHelp = "要导入的备份文件路径（.json）";
inline constexpr std::string_view kReplaceHelp = "替换当前配置（默认保留为新增）";

// Output.
inline constexpr std::string_view kHintPrefix = "提示：";

// Reading and writing the configuration.
inline constexpr std::string_view kReadonlyLoadFailed = "无法读取配置：";
// Hint for read-only loads; load_failure_hint puts kDamagedLibraryHint in its place when
// remotes.json itself could not be read.
inline constexpr std::string_view kReadonlyLoadHint = "请检查配置目录或先恢复备份。";
// The lock failure and the journal-replay failure happen before any change is tried; both use
// kDirectoryPermissionHint and exit with CliExit::kEnvironment.
inline constexpr std::string_view kCommitLockFailed = "获取配置写入锁失败：";
inline constexpr std::string_view kJournalReplayFailed = "恢复中断的配置事务日志失败：";
inline constexpr std::string_view kDirectoryPermissionHint = "检查目录权限。";
inline constexpr std::string_view kLockedLoadFailed = "读取配置文件失败：";
// Like kReadonlyLoadHint, this is replaced by the damaged-file hint when remotes.json is
// unparsable or over the size limit.
inline constexpr std::string_view kLockedLoadHint = "先运行 config validate 查看详情。";
// Used only under --dry-run, when the changed library fails check_library; it exits with kRefused
// and an empty hint, so text mode prints no hint line.
inline constexpr std::string_view kDryRunCheckFailed = "配置校验失败：";
// Prefixes both a serialization failure and a commit failure that is not a conflict; both exit
// with kEnvironment.
inline constexpr std::string_view kSaveFailed = "写入配置失败：";
inline constexpr std::string_view kSaveHint = "检查目录写权限。";
// An editor or a sync tool (which take no lock) rewrote a file every time the change was about to replace
// it; nothing of the change was written.
inline constexpr std::string_view kKeptChanging = "写入期间配置文件一再被其他程序修改，本次更改没有写入。";
// Goes with kKeptChanging, which is returned with kRefused after kWriteAttempts (4) passes in a
// row each met a conflicting rewrite.
inline constexpr std::string_view kKeptChangingHint = "等其他程序保存完毕后重新运行该命令。";
// "remotes.json" is there but holds no library (damaged, cut short): the ways out, since every other hint
// (validate, restore) meets the same file. The placeholders are the file and where it goes, each quoted
// for the shell.
inline constexpr std::string_view kDamagedLibraryHint =
    "remotes.json 已损坏，无法读取。可先把它移到一旁：mv {} {}，之后可用 config import-backup "
    "导入备份，主程序也会从空配置开始；或在主程序中点击「重新检测」，再点横幅里的「备份原文件并重置」。";
// Appended to the whole path of remotes.json to name where it goes. With configuration directory
// /c, the hint's two placeholders become '/c/remotes.json' and '/c/remotes.json.bad', each
// single-quoted for the shell.
inline constexpr std::string_view kDamagedLibraryAside = ".bad";

// Reload notice.
inline constexpr std::string_view kReloadRefused = "配置已写入磁盘，但在线桌面端重载失败：";
// Both reload messages say the configuration is already written, because
// run_write_sequence_with_chat_focus contacts the desktop only after the commit has succeeded and
// its lock is released.
inline constexpr std::string_view kReloadRefusedHint =
    "请检查 remotes.json 与 chat-focus.json 是否有效，或在桌面端重试加载。";
inline constexpr std::string_view kReloadRefusedDefaultReason = "在线桌面端重载配置失败";
inline constexpr std::string_view kReloadNoticeFailed = "配置已写入磁盘，但通知在线桌面端重载失败：";
inline constexpr std::string_view kReloadNoticeFailedHint =
    "请确认桌面端正常运行，或在桌面端手动刷新/重启以加载最新配置。";

// Configuration checks and migration.
inline constexpr std::string_view kValidateFailed = "配置校验未通过：";
inline constexpr std::string_view kMigrated = "配置已升级并校验通过（Schema v2）。";

// Remotes, profiles, keys and layers.
inline constexpr std::string_view kNoRemote = "还没有添加遥控器。";
inline constexpr std::string_view kNoRemoteHint = "先在主程序里添加遥控器。";
inline constexpr std::string_view kNoProfile = "没有可用配置方案。";
// "{}" marks where fill_message puts a value.
inline constexpr std::string_view kRemoteNotFound = "找不到遥控器「{}」。";
// Each not-found hint names the list command of the same group, where the valid ids can be looked
// up.
inline constexpr std::string_view kRemoteNotFoundHint = "用 remotes list 查看遥控器 id。";
inline constexpr std::string_view kProfileNotFound = "当前遥控器没有配置方案「{}」。";
inline constexpr std::string_view kProfileNotFoundHint = "用 profiles list 查看方案 id。";
inline constexpr std::string_view kKeyNotFound = "当前方案里没有键「{}」。";
inline constexpr std::string_view kKeyNotFoundHint = "用 keys list 查看键 id 或准确名称。";
inline constexpr std::string_view kLayerNotFound = "当前方案没有「{}」的应用层。";
inline constexpr std::string_view kLayerNotFoundHint = "用 layers list 查看已有的应用层。";
// Each "{}" is filled in the order of the values handed to fill_message, the way load_failure_hint
// fills its two quoted paths.
inline constexpr std::string_view kSwitchedRemote = "已切换到遥控器「{}」。";
inline constexpr std::string_view kSwitchedProfile = "已切换到配置方案「{}」。";
inline constexpr std::string_view kFixedKey = "「{}」是禁配键，不能配置。";
// The key's name, then the gesture.
inline constexpr std::string_view kKeyUpdated = "「{}」({}) 已更新。";
inline constexpr std::string_view kKeyCleared = "「{}」({}) 已清除。";
inline constexpr std::string_view kLayerSet = "已设置应用层「{}」的按键覆盖。";
inline constexpr std::string_view kLayerCleared = "已清除应用层「{}」的按键覆盖。";
// The identifier typed, then the reason.
inline constexpr std::string_view kAppIdInvalid = "应用标识「{}」无效：{}";
// Goes with kAppIdInvalid, whose second placeholder takes the reason; the hint shows the
// identifier form each platform expects.
inline constexpr std::string_view kAppIdHint = "macOS 用 Bundle ID，Windows 用 exe:程序名.exe。";
inline constexpr std::string_view kTransportUsb = "USB";
inline constexpr std::string_view kTransportBluetooth = "蓝牙";

// The --action argument and the gesture rules.
inline constexpr std::string_view kActionNotJson = "动作不是有效的 JSON：";
// The example wraps the JSON in single quotes so that a POSIX shell passes it unchanged as one
// --action argument.
inline constexpr std::string_view kActionExampleHint =
    "例：--action '{\"kind\":\"shortcut\",\"keys\":[\"cmd\",\"s\"]}'";
inline constexpr std::string_view kActionFieldsInvalid = "动作字段无效：";
inline constexpr std::string_view kActionFieldsHint = "用 actions kinds 查看每种动作需要的字段。";
inline constexpr std::string_view kActionInvalid = "动作无效：";
inline constexpr std::string_view kActionInvalidHint = "用 actions kinds 查看要求。";
// The ways out offered by kUseTapHint and kUseHoldHint are --gesture values the parser's IsMember
// check accepts.
inline constexpr std::string_view kNoVoiceOrMouseOnDoubleOrHold = "双击和长按不支持语音或鼠标按键动作。";
inline constexpr std::string_view kUseTapHint = "请使用 --gesture tap。";
inline constexpr std::string_view kHoldSingleOnlyOnHold = "「按住不放」只能用于长按手势。";
inline constexpr std::string_view kRepeatSingleOnlyOnHold = "「连发单击动作」只能用于长按手势。";
inline constexpr std::string_view kLayerLongOnlyKinds = "「连发单击动作」和「按住不放」只能用于长按手势。";
inline constexpr std::string_view kUseHoldHint = "请使用 --gesture hold。";
// Both warnings already begin with the same text as kHintPrefix, so printing one as an error hint
// would show that prefix twice.
inline constexpr std::string_view kRepeatWarning =
    "提示：当前「单击」未配置可连发的动作，请同时为 --gesture tap 设置按键/常见操作/文本动作后才会生效。";
inline constexpr std::string_view kHoldSingleWarning =
    "提示：「按住不放」要求「单击」是按键或组合键，且没有设置双击，否则不生效。";

// Backup export and import.
inline constexpr std::string_view kRemoteByIdOrNameNotFoundOpen = "找不到遥控器「";
// Unlike kRemoteNotFound, this message comes as two halves, opening and closing, with no "{}"
// placeholder.
inline constexpr std::string_view kRemoteByIdOrNameNotFoundClose = "」。";
inline constexpr std::string_view kRemoteByIdOrNameHint = "用 remotes list 查看遥控器 id 或名称。";
// Failures with chat-focus.json: reading or parsing it during export, and checking the existing
// file before an import writes over it.
inline constexpr std::string_view kChatFocusUnreadable = "无法读取 chat-focus.json：";
inline constexpr std::string_view kConfigFilePermissionHint = "检查配置文件权限。";
inline constexpr std::string_view kDefaultChatFocusSerializeFailed = "序列化默认 chat-focus 失败：";
inline constexpr std::string_view kChatFocusUnparsable = "chat-focus.json 解析失败，无法导出完整备份：";
inline constexpr std::string_view kChatFocusUnparsableHint = "修复或备份 chat-focus.json 后重试。";
inline constexpr std::string_view kChatFocusSerializeFailed = "序列化 chat-focus 失败：";
inline constexpr std::string_view kBackupCheckFailed = "备份校验失败：";
inline constexpr std::string_view kBackupWriteFailed = "写入备份失败：";
inline constexpr std::string_view kOutputPermissionHint = "检查输出路径权限。";
// Ends with a space, not "：", so the rule that such a message is followed by an error's text does
// not describe it.
inline constexpr std::string_view kBackupExported =
    "已导出完整备份（含配置、图片、聊天聚焦与按键初始报文）到 ";
inline constexpr std::string_view kBackupFileUnreadable = "无法读取备份文件：";
inline constexpr std::string_view kBackupFileUnreadableHint = "检查文件路径是否正确。";
inline constexpr std::string_view kBackupFileInvalid = "备份文件无效：";
inline constexpr std::string_view kBackupChatFocusInvalid = "备份中的 chat_focus 配置无效：";
inline constexpr std::string_view kExistingChatFocusUnreadable = "无法读取现有 chat-focus.json，已阻止覆盖：";
inline constexpr std::string_view kExistingChatFocusUnreadableHint = "检查配置目录权限。";
inline constexpr std::string_view kExistingChatFocusCorrupt = "现有 chat-focus.json 已损坏，已阻止覆盖：";
inline constexpr std::string_view kExistingChatFocusCorruptHint =
    "请先备份或修复现有 chat-focus.json 后再导入。";
inline constexpr std::string_view kImportFailed = "导入失败：";
// Five placeholders, filled in order: remotes, profiles, keys, raw reports and images.
inline constexpr std::string_view kImported =
    "已导入 {} 只遥控器、{} 套方案、{} 颗按键（含 {} 条原始报文与 {} 张图片）。";

}  // namespace zx::cli_text
