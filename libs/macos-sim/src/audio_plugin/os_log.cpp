/*
 * Keeps logged text in one process-wide list under a mutex: the printf-style entry formats its
 * arguments and passes the string to append_os_log; tests read copies with os_log_lines and empty
 * the list with clear_os_log.
 */
#include "audio_plugin/os_log.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
struct Sink {
  std::mutex mutex;
  std::vector<zx::macos_sim::LogLine> lines;
};
Sink& sink() {
  static Sink instance;
  return instance;
}
}  // namespace

extern "C" void zx_os_log_write(os_log_t, os_log_type_t type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measuring with a null buffer uses up a va_list, so it works on the copy and leaves args unread
  // for the real pass.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? std::size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  zx::macos_sim::append_os_log(type, std::move(text));
}

namespace zx::macos_sim {
std::vector<LogLine> os_log_lines() {
  std::lock_guard lock(sink().mutex);
  return sink().lines;
}
void clear_os_log() {
  std::lock_guard lock(sink().mutex);
  sink().lines.clear();
}
void append_os_log(os_log_type_t type, std::string text) {
  std::lock_guard lock(sink().mutex);
  sink().lines.push_back({type, std::move(text)});
}
}  // namespace zx::macos_sim
