#pragma once

// The backend interface's own user-facing texts, kept together so they can be compared byte for byte.

#include <string_view>

namespace zx::backend_msg {

inline constexpr std::string_view kPlatformDarwin = "darwin";
inline constexpr std::string_view kSelfTestUnsupported = "当前系统暂不支持检查虚拟声卡";
inline constexpr std::string_view kDriverBuiltIn = "当前系统安装包已内置虚拟麦克风，无需单独安装。";
inline constexpr std::string_view kExclusiveKeysNotice = "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。";

}  // namespace zx::backend_msg
