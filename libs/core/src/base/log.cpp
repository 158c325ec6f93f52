#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/unique_fd.hpp"

namespace zx {
namespace {

constexpr unsigned kGroupAndOthers = 077;

struct Logger {
  std::mutex mutex;
  std::shared_ptr<LogSink> sink;
  LogLevel max_level = LogLevel::Info;
};

Logger& logger() {
  static Logger instance;
  return instance;
}

void create_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Trace:
      return "TRACE";
  }
  return "INFO";
}

bool install_log_sink(std::shared_ptr<LogSink> sink, LogLevel max_level) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  if (l.sink) return false;
  l.sink = std::move(sink);
  l.max_level = max_level;
  return true;
}

void reset_log_sink_for_tests() {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  l.sink.reset();
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  std::shared_ptr<LogSink> sink;
  {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    if (!l.sink || level > l.max_level) return;
    sink = l.sink;
  }
  // The sink runs outside the registry's lock, so a slow file does not hold up other threads' checks.
  if (sink->enabled(level, target)) sink->log(LogRecord{level, target, message});
}

std::string format_log_time(std::uint64_t wall_ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(wall_ms / 1000),
                static_cast<unsigned>(wall_ms % 1000));
  return text;
}

void append_log_text(const std::filesystem::path& file, std::string_view text, std::uint64_t limit_bytes,
                     unsigned mode) {
  create_folder(file.parent_path());
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= limit_bytes) {
    std::filesystem::path rotated = file;
    rotated += ".1";
    (void)::rename(file.c_str(), rotated.c_str());
  }
  int fd = -1;
  // Without waiting: a FIFO in the log's place with no reader must not stop the logging thread for good.
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  UniqueFd owned(fd);
  // A private log stays private whatever mode an existing file had.
  if ((mode & kGroupAndOthers) == 0) (void)::fchmod(fd, static_cast<mode_t>(mode));
  // One write, so lines of concurrent writers do not mix.
  while (::write(fd, text.data(), text.size()) < 0 && errno == EINTR) {
  }
}

RotatingFileSink::RotatingFileSink(std::filesystem::path file, std::string target_prefix,
                                   std::uint64_t limit_bytes, std::function<std::uint64_t()> wall_ms)
    : file_(std::move(file)),
      target_prefix_(std::move(target_prefix)),
      limit_bytes_(limit_bytes),
      wall_ms_(std::move(wall_ms)) {}

bool RotatingFileSink::enabled(LogLevel, std::string_view target) const {
  return target.starts_with(target_prefix_);
}

void RotatingFileSink::log(const LogRecord& record) {
  if (!enabled(record.level, record.target)) return;
  std::lock_guard lock(mutex_);
  std::string line = format_log_time(wall_ms_());
  line += ' ';
  line += log_level_name(record.level);
  line += ' ';
  line += record.message;
  line += '\n';
  append_log_text(file_, line, limit_bytes_);
}

}  // namespace zx
