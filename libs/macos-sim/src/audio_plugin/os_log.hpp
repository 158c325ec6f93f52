#pragma once
// The unified system log, reduced to a sink: every line the code logs (and every CFShow) is kept in
// memory with its level, for tests to read.
#ifdef __APPLE__
#include <os/log.h>
#else
#include <cstdint>
#include <string>
#include <vector>

struct zx_os_log;
using os_log_t = zx_os_log*;
using os_log_type_t = std::uint8_t;

constexpr os_log_type_t OS_LOG_TYPE_DEFAULT = 0x00;
constexpr os_log_type_t OS_LOG_TYPE_INFO = 0x01;
constexpr os_log_type_t OS_LOG_TYPE_DEBUG = 0x02;
constexpr os_log_type_t OS_LOG_TYPE_ERROR = 0x10;
constexpr os_log_type_t OS_LOG_TYPE_FAULT = 0x11;
#define OS_LOG_DEFAULT (static_cast<os_log_t>(nullptr))

extern "C" void zx_os_log_write(os_log_t log, os_log_type_t type, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define os_log_with_type(log, type, ...) zx_os_log_write((log), (type), __VA_ARGS__)
#define os_log(log, ...) zx_os_log_write((log), OS_LOG_TYPE_DEFAULT, __VA_ARGS__)
#define os_log_error(log, ...) zx_os_log_write((log), OS_LOG_TYPE_ERROR, __VA_ARGS__)

namespace zx::macos_sim {
struct LogLine {
  os_log_type_t type;
  std::string text;
};
// What was logged since the last clear, oldest first.
std::vector<LogLine> os_log_lines();
void clear_os_log();
// The sink's own entry for text that is already formatted (CFShow uses it).
void append_os_log(os_log_type_t type, std::string text);
}  // namespace zx::macos_sim
#endif
