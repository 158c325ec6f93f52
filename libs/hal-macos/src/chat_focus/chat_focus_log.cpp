/*
 * Appends timestamped lines to a fixed log path built from the home folder; append_log_text is
 * given the size limit.
 */
#include "chat_focus/chat_focus_log.hpp"

#include "base/log.hpp"

namespace zx {

std::optional<std::filesystem::path> chat_focus_log_path(const std::optional<std::string>& home) {
  // An empty HOME counts as no home, so nothing is written to a relative path.
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "Application Support" / "Zentravox" / "logs" /
         "chat-focus.log";
}

void append_chat_focus_log(const std::optional<std::string>& home, std::uint64_t wall_ms,
                           std::string_view text) {
  const auto path = chat_focus_log_path(home);
  if (!path) return;
  std::string line = format_log_time(wall_ms);
  line += ' ';
  line += text;
  line += '\n';
  append_log_text(*path, line, kChatFocusLogLimitBytes);
}

}  // namespace zx
