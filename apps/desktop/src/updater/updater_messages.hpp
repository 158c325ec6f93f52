/*
 * User-facing updater texts, grouped by the stage that reports them: argument checks, HTTP access
 * and mirrors, the update check, the pre-update backup, the download with its progress events, and
 * installing. Texts containing {} are templates, and each pair of braces takes one value, in
 * order. Texts without braces are shown as they stand, so callers must pass exactly as many values
 * as a text has marks.
 */
#pragma once

// User-facing texts of the desktop updater commands (the updater core's own are in update_messages.hpp).

#include <string_view>

namespace zx::updater_msg {

// A command argument of the wrong JSON type: prefix, argument name, separator, the reader's text.
inline constexpr std::string_view kBadArgumentPrefix = "命令参数无效：";
inline constexpr std::string_view kBadArgumentSeparator = "：";

// HTTP access and mirrors.
inline constexpr std::string_view kClientInitFailed = "初始化网络客户端失败：{}";
// Its one mark sits at the very start, so the inserted value leads the message.
inline constexpr std::string_view kBodyTooLarge = "{}体积超出安全限制";
// Unlike kBodyTooLarge, this one takes two values, and callers must pass them in the order of the
// marks.
inline constexpr std::string_view kBodyReadFailed = "读取{}失败：{}";
inline constexpr std::string_view kAllRoutesFailed = "直连和备用线路都没下载成功：{}";
// kTryTimedOut takes no value. kTryHttpStatus takes one, the number after the literal HTTP.
inline constexpr std::string_view kTryTimedOut = "超时";
inline constexpr std::string_view kTryHttpStatus = "HTTP {}";

// Update check.
inline constexpr std::string_view kFeedLabel = "更新清单";
inline constexpr std::string_view kChecksumListLabel = "校验清单";
inline constexpr std::string_view kChecksumSignatureLabel = "校验清单签名";
inline constexpr std::string_view kFeedSignatureLabel = "更新清单签名";
// Of the update-check texts, only kFeedUnreachable and kFeedHttpStatus take a value.
// kFeedNotPublished carries the status 404 in its fixed text.
inline constexpr std::string_view kFeedUnreachable = "无法连接更新源，请检查网络或配置镜像地址：{}";
inline constexpr std::string_view kFeedRateLimited = "更新接口请求受限，请稍后再试或在设置中改用加速镜像";
inline constexpr std::string_view kFeedNotPublished = "更新源暂未发布正式版本（HTTP 404）";
inline constexpr std::string_view kFeedHttpStatus = "检查更新失败（HTTP {}）";
inline constexpr std::string_view kFeedNotUtf8 = "更新清单不是有效的 UTF-8 JSON";

// Pre-update backup.
inline constexpr std::string_view kBackupLibraryCorrupt = "升级前备份中止：主配置文件已损坏（{}）";
// Names chat-focus.json literally, so a rename of that settings file has to be repeated here.
inline constexpr std::string_view kBackupChatFocusCorrupt =
    "升级前备份中止：chat-focus.json 已损坏（{}），为防止备份默认值已停止自动升级";
inline constexpr std::string_view kBackupEncodeFailed = "升级前自动备份失败：{}";
inline constexpr std::string_view kBackupWriteFailed = "写入升级前备份失败：{}";

// Download task and its progress events.
inline constexpr std::string_view kDownloadRunning = "已有更新下载正在进行中，请等待完成或先取消后再试。";
inline constexpr std::string_view kNoCheckYet = "尚未完成官方更新检查，请先重新点击「检查更新」后再下载。";
inline constexpr std::string_view kReleaseMismatch =
    "待下载版本信息与后端最近一次检查结果不一致，请重新检查更新。";
inline constexpr std::string_view kReleaseUnsigned =
    "该版本缺少官方发布者数字签名验证，出于安全原因已拒绝自动下载；请前往官方发布页核对后手动下载。";
inline constexpr std::string_view kNoOfficialDigest =
    "发布源未提供官方 SHA-256 校验指纹，出于安全原因已拒绝自动安装；请前往官方发布页核对后手动下载。";
inline constexpr std::string_view kCancelled = "已取消下载";
inline constexpr std::string_view kUpdatesDirFailed = "无法创建更新缓存目录：{}";
inline constexpr std::string_view kDownloadFailed = "下载安装包失败：{}";
// The 250 MB here is literal text and is not derived from UpdaterNetSettings::installer_cap
// (250'000'000 bytes), so a change of that cap must be made in this text as well.
inline constexpr std::string_view kInstallerTooLarge = "安装包体积超出安全限制（250 MB），已中止下载";
inline constexpr std::string_view kPartCreateFailed = "无法创建临时安装包文件：{}";
inline constexpr std::string_view kBodyInterrupted = "下载中断：{}";
inline constexpr std::string_view kPartWriteFailed = "写入临时文件失败：{}";
inline constexpr std::string_view kDigestMismatch =
    "安装包完整性校验未通过（SHA-256 不匹配），已自动删除文件，请重试";
inline constexpr std::string_view kSaveInstallerFailed = "保存校验后的安装包失败：{}";
inline constexpr std::string_view kProgressBackingUp = "升级前正在自动备份全部遥控器配置、照片与按键报文…";
// The only progress text with a mark; the other progress texts take no value.
inline constexpr std::string_view kProgressDownloading = "正在下载 {}…";
inline constexpr std::string_view kProgressVerifying = "正在校验安装包完整性…";
inline constexpr std::string_view kProgressDigestMismatch = "安装包完整性校验未通过，已自动删除损坏文件";
inline constexpr std::string_view kProgressReady = "安装包下载并校验完成，点击立即安装即可升级";

// Installing.
inline constexpr std::string_view kNothingDownloaded = "尚未下载待安装的新版本";
inline constexpr std::string_view kInstallerMissing = "已下载的安装包不存在，请重新下载";
inline constexpr std::string_view kInstallerUnverified =
    "安装包未通过官方发布者签名与 SHA-256 校验，出于安全原因拒绝安装";
inline constexpr std::string_view kInstallerOpenFailed = "无法打开安装包进行校验：{}";
inline constexpr std::string_view kInstallerReadFailed = "读取安装包失败：{}";
inline constexpr std::string_view kInstallerChanged =
    "安装包文件在磁盘上已变动，出于安全原因已取消安装，请重新下载";
inline constexpr std::string_view kInstallerGone = "找不到已下载的安装包，请重新下载";
inline constexpr std::string_view kInstallerStartFailed = "无法启动安装程序：{}";

}  // namespace zx::updater_msg
