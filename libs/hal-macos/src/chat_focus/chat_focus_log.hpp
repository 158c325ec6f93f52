#pragma once

// "chat-focus.log": always under HOME's "Library/Application Support/Zentravox/logs", whatever
// configuration folder the program was given; rotated to ".1" at 512 KiB. Failures are ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

inline constexpr std::uint64_t kChatFocusLogLimitBytes = 524288;

// Nothing without a home folder.
std::optional<std::filesystem::path> chat_focus_log_path(const std::optional<std::string>& home);

// One line: the Unix time in seconds with three decimals, a blank, the text.
void append_chat_focus_log(const std::optional<std::string>& home, std::uint64_t wall_ms,
                           std::string_view text);

}  // namespace zx
