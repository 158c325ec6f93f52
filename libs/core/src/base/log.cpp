/*
 * Keeps one process-wide logger, a mutex-guarded sink and level, plus helpers that write escaped
 * lines to rotating files. log checks the sink and level under the lock and then calls the sink
 * outside it. RotatingFileSink formats a stamped line and hands it to append_log_text, which
 * escapes it and passes it to append_entry for rotation and a single non-blocking append.
 */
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

// Permission bits for group and others; a mode with none of them marks a private log.
constexpr unsigned kGroupAndOthers = 077;

// Registry guarded by `mutex`; max_level stays Info until a sink is installed.
struct Logger {
  std::mutex mutex;
  std::shared_ptr<LogSink> sink;
  LogLevel max_level = LogLevel::Info;
};

Logger& logger() {
  // Function-local static, built on first use with thread-safe initialisation.
  static Logger instance;
  return instance;
}

void create_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  // A failure is ignored; the open that follows then fails and the entry is dropped.
  std::filesystem::create_directories(folder, ignored);
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      char text[5];
      // Any other byte becomes four characters, for example 0x1B as \x1B; the buffer holds those
      // plus the terminator.
      std::snprintf(text, sizeof text, "\\x%02X", byte);
      out += text;
    }
  }
}

// Whether a C1 control in its UTF-8 form (0xC2 0x80..0x9F) starts at `i`.
bool is_c1_at(std::string_view text, std::size_t i) {
  // Needs the second byte to be present: a lone 0xC2 at the end is kept unchanged.
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xC2 &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// The rotation rule, then `entry` in one write, so lines of concurrent writers do not mix.
void append_entry(const std::filesystem::path& file, std::string_view entry, std::uint64_t limit_bytes,
                  unsigned mode) {
  create_folder(file.parent_path());
  struct stat st {};
  // A file at or past limit_bytes is renamed before the write, so the entry starts a fresh file;
  // if stat or rename fails, the entry is simply appended to the current file.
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
  // A single write call, retried only on EINTR; a short write or any other failure is dropped.
  while (::write(fd, entry.data(), entry.size()) < 0 && errno == EINTR) {
  }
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
  // Fallback for a value outside the enumeration.
  return "INFO";
}

bool install_log_sink(std::shared_ptr<LogSink> sink, LogLevel max_level) {
  Logger& l = logger();
  std::lock_guard lock(l.mutex);
  // The sink already installed wins; the new one is discarded.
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
    // Levels grow with detail, so Debug (4) under a max_level of Info (3) is dropped here before
    // the sink sees it.
    if (!l.sink || level > l.max_level) return;
    sink = l.sink;
  }
  // The sink runs outside the registry's lock, so a slow file does not hold up other threads' checks.
  if (sink->enabled(level, target)) sink->log(LogRecord{level, target, message});
}

std::string format_log_time(std::uint64_t wall_ms) {
  char text[32];
  // 1718000000123 ms gives "1718000000.123"; %03u keeps leading zeros, so 5 ms reads ".005".
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(wall_ms / 1000),
                static_cast<unsigned>(wall_ms % 1000));
  return text;
}

std::string escape_log_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // C0 controls other than tab, and DEL, are escaped one byte at a time.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      append_escaped_byte(out, byte);
    } else if (is_c1_at(text, i)) {
      append_escaped_byte(out, byte);
      // Both bytes of the C1 form are escaped, and ++i skips the second byte so it is not examined
      // again.
      append_escaped_byte(out, static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void append_log_text(const std::filesystem::path& file, std::string_view text, std::uint64_t limit_bytes,
                     unsigned mode) {
  // Only a final line feed survives unescaped; any earlier one is written as \n inside the same
  // line.
  const bool ends_line = text.ends_with('\n');
  if (ends_line) text.remove_suffix(1);
  std::string entry = escape_log_field(text);
  if (ends_line) entry += '\n';
  append_entry(file, entry, limit_bytes, mode);
}

void append_log_lines(const std::filesystem::path& file, std::span<const std::string> lines,
                      std::uint64_t limit_bytes, unsigned mode) {
  std::string entry;
  // Each line is escaped on its own, so a line feed inside a line stays escaped and only the added
  // ones end lines.
  for (const std::string& line : lines) {
    entry += escape_log_field(line);
    entry += '\n';
  }
  append_entry(file, entry, limit_bytes, mode);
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
  // Rechecks the prefix, so a record with another target is dropped even when log is called on
  // this sink directly.
  if (!enabled(record.level, record.target)) return;
  // The mutex covers both formatting and the append, so lines from threads sharing this sink are
  // written one after another.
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
