/*
 * Holds the updater core's user-facing texts as string_view constants grouped by use: prefixes and
 * suffixes shown before an error's carried text, address rule reasons, feed parsing reasons,
 * signature check reasons and one settings message. The signature reasons are the texts that
 * verify_release_signature and its helpers place in SignatureRejected errors.
 */
#pragma once

// Every user-facing text of the updater core, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::update_msg {

// Display prefixes of the error kinds (the carried text follows directly).
inline constexpr std::string_view kInvalidVersionPrefix = "版本号格式无效：";
inline constexpr std::string_view kInvalidUrlPrefix = "更新源地址无效：";
inline constexpr std::string_view kInvalidManifestPrefix = "更新清单解析失败：";
// The prefix ends with an opening bracket and the suffix starts with the closing one, so the two
// wrap a value placed between them.
inline constexpr std::string_view kNoPlatformAssetPrefix = "当前版本发布未包含适配本平台（";
inline constexpr std::string_view kNoPlatformAssetSuffix = "）的安装包";
inline constexpr std::string_view kInvalidFileNamePrefix = "安装包文件名无效：";
inline constexpr std::string_view kInvalidChecksumPrefix = "校验值格式无效：";
inline constexpr std::string_view kSignatureRejectedPrefix = "更新清单缺少或未通过官方发布者数字签名验证：";

// Address rule.
inline constexpr std::string_view kUrlEmptyOrControl = "地址不能为空且不能包含空格或控制字符";
inline constexpr std::string_view kUrlMissingHost = "HTTPS 地址缺少主机名";
inline constexpr std::string_view kUrlHttpsOnly = "仅允许使用 HTTPS 更新地址";

// Release feed.
inline constexpr std::string_view kFeedTooLarge = "更新清单体积过大";
inline constexpr std::string_view kFeedNotObject = "更新清单必须是 JSON 对象";
inline constexpr std::string_view kFeedUnknownForm =
    "无法识别的更新源格式（支持 GitHub Releases API 或 latest.json）";
inline constexpr std::string_view kFeedMissingUrl = "缺少安装包下载地址";
inline constexpr std::string_view kFeedMissingFileName = "缺少安装包文件名";
inline constexpr std::string_view kFeedMissingAssets = "发布信息缺少 assets 列表";

// Signature check reasons.
inline constexpr std::string_view kSigMissing = "缺少发布者签名文件";
inline constexpr std::string_view kSigPemInvalid = "公钥 PEM 格式无效";
inline constexpr std::string_view kSigBase64Invalid = "公钥 Base64 无效";
inline constexpr std::string_view kSigDerStructure = "公钥 DER 结构无效";
// Used when a DER long-form length count is 0 or above 4, or when its length bytes run past the
// data.
inline constexpr std::string_view kSigDerLength = "公钥 DER 长度无效";
// Used when the declared content length runs past the end of the data.
inline constexpr std::string_view kSigDerTruncated = "公钥 DER 截断";
inline constexpr std::string_view kSigBitString = "公钥 BIT STRING 无效";
// Reported when the modulus, after leading zero bytes are stripped, is shorter than 256 bytes.
inline constexpr std::string_view kSigKeyTooShort = "RSA 公钥长度不足 2048 位";
inline constexpr std::string_view kSigLengthMismatch = "签名长度与官方公钥不匹配";
inline constexpr std::string_view kSigOutOfRange = "签名数值超出公钥范围";
inline constexpr std::string_view kSigMismatch = "数字签名校验未通过（非官方发布者签名或内容已被篡改）";

// Update settings.
inline constexpr std::string_view kSettingsBlockedByLoadError =
    "。为避免覆盖损坏的原配置，已阻止修改更新设置；请先备份或修复原 remotes.json。";

}  // namespace zx::update_msg
