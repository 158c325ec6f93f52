#pragma once

// The program's log facility: records carry a level and a target (the module that logs, for example
// "zentravox_phone_remote::server"); one process-wide sink receives those its filter admits. Log files
// follow one rotation rule: before an append, a file that has reached its limit is moved to the same name
// with ".1" added (x.log -> x.log.1), replacing an older one. Logging never fails its caller.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace zx {

enum class LogLevel : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(LogLevel level);

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string_view target;
  std::string_view message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void log(const LogRecord& record) = 0;
};

// Installs the process-wide sink and the most detailed level passed to it. Only the first installation
// takes effect; a later one is discarded and gives false.
bool install_log_sink(std::shared_ptr<LogSink> sink, LogLevel max_level);
// Sends a record to the installed sink when its level and target pass; nothing happens without a sink.
void log(LogLevel level, std::string_view target, std::string_view message);
// For tests only: removes the installed sink so the next installation takes effect.
void reset_log_sink_for_tests();

// Seconds since the epoch with three decimals: 1718000000.123.
std::string format_log_time(std::uint64_t wall_ms);

// A field of a log line as it is written: control characters (C0 but tab, DEL and the C1 range
// U+0080..U+009F) become \n, \r or \xNN per byte, so text from outside (an application's identifier, a
// device's or a phone's name, a file name) can neither end the line nor start one that reads like the
// program's own. Tabs stay: some logs separate their fields with them, and a tab starts no line.
// Everything else, ill-formed bytes included, is kept.
std::string escape_log_field(std::string_view text);

// The rotation rule, then one append of one log line to `file`, creating it with `mode` (0666 unless a log
// is private) and its folder with 0777 (both before the creation mask). A private log (no access for group
// and others) is brought to `mode` also when it already existed. Every control character of `text` is
// escaped (`escape_log_field`) except a final line feed, which ends the line. Every failure is ignored.
void append_log_text(const std::filesystem::path& file, std::string_view text, std::uint64_t limit_bytes,
                     unsigned mode = 0666);
// The same for an entry of several lines written in one append: each line escaped on its own and ended by
// a line feed.
void append_log_lines(const std::filesystem::path& file, std::span<const std::string> lines,
                      std::uint64_t limit_bytes, unsigned mode = 0666);

// A sink writing "<time> <LEVEL> <message>\n" to one rotating file, for the records whose target begins
// with a prefix. Lines are serialised by the sink's mutex.
class RotatingFileSink final : public LogSink {
 public:
  RotatingFileSink(std::filesystem::path file, std::string target_prefix, std::uint64_t limit_bytes,
                   std::function<std::uint64_t()> wall_ms);
  bool enabled(LogLevel level, std::string_view target) const override;
  void log(const LogRecord& record) override;

 private:
  std::filesystem::path file_;
  std::string target_prefix_;
  std::uint64_t limit_bytes_;
  std::function<std::uint64_t()> wall_ms_;
  std::mutex mutex_;
};

}  // namespace zx
