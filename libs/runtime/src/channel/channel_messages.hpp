#pragma once

// Texts of the control channel's client, kept together so they can be compared byte for byte. A text
// ending in "：" is followed by the underlying error's description.

#include <string_view>

namespace zx::channel_text {

inline constexpr std::string_view kChannelFileName = ".cli-channel.json";

inline constexpr std::string_view kReadChannelFileFailed = "读取本地桌面端通信信息失败：";
inline constexpr std::string_view kParseChannelFileFailed = "解析本地桌面端通信信息失败：";
inline constexpr std::string_view kConnectFailed = "连接本地桌面端失败：";
inline constexpr std::string_view kSetTimeoutFailed = "设置通信超时失败：";
inline constexpr std::string_view kSerializeRequestFailed = "序列化本地通信请求失败：";
inline constexpr std::string_view kSendRequestFailed = "发送请求到在线桌面端失败：";
inline constexpr std::string_view kReadReplyFailed = "读取在线桌面端响应失败：";
inline constexpr std::string_view kReplyTooLarge = "在线桌面端返回的响应体积超出安全限制";
inline constexpr std::string_view kClosedWithoutReply = "在线桌面端已关闭连接，未返回重载确认";
inline constexpr std::string_view kUnparseableReply = "在线桌面端返回了无法解析的响应：";

// Descriptions of failures that are not system errors.
inline constexpr std::string_view kDeadlineExceeded = "IPC deadline exceeded";
inline constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kRequestTooLarge = "request_too_large";

}  // namespace zx::channel_text
