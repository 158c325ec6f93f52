/*
 * Locates the program's data and logs folders and installs two log outputs. The first is a panic
 * hook that appends a prefixed location line, plus the payload, to panic.log and then calls the
 * hook it replaced. The second is a file logger that keeps only records whose target starts with
 * the phone remote prefix, at levels up to Info in LogLevel order.
 */
#include "shell/data_dir.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/clock.hpp"

namespace zx {

std::filesystem::path default_data_dir() {
  const char* home = std::getenv("HOME");
  // Without HOME the path is relative, so it resolves against the current working directory.
  if (home == nullptr) return ".zentravox";
  return std::filesystem::path(std::string(home)) / "Library" / "Application Support" / "Zentravox";
}

std::filesystem::path logs_dir_of(const std::filesystem::path& data_dir) {
  return data_dir / "logs";
}

namespace {

// The location, then the text payload (when there is one) on a line of its own.
std::vector<std::string> panic_report_lines(const PanicInfo& info) {
  std::vector<std::string> lines = {"panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
                                    std::to_string(info.column)};
  if (info.message) {
    lines.front() += ":";
    lines.push_back(*info.message);
  }
  return lines;
}

}  // namespace

std::string format_panic_report(const PanicInfo& info) {
  const std::vector<std::string> lines = panic_report_lines(info);
  std::string report = lines.front();
  // Lines are joined with plain newlines here, whereas the log writer escapes each line.
  for (std::size_t i = 1; i < lines.size(); ++i) report += "\n" + lines[i];
  return report;
}

void append_panic_log(const std::filesystem::path& logs_dir, const PanicInfo& info,
                      std::uint64_t unix_seconds) {
  std::vector<std::string> lines = panic_report_lines(info);
  // Only the first line gets the prefix, giving "<seconds> v<version> thread=<name> panicked at
  // …".
  lines.front().insert(0, std::to_string(unix_seconds) + " v" + std::string(kAppVersion) +
                              " thread=" + info.thread_name + " ");
  // The payload may come from outside: the writer escapes each line, so it cannot add lines of its own.
  append_log_lines(logs_dir / "panic.log", lines, kPanicLogLimit);
}

void install_panic_log_hook(std::filesystem::path logs_dir) {
  // The current hook is taken out and chained, so earlier handlers still run, after the log line
  // is written.
  PanicHook previous = take_panic_hook();
  set_panic_hook([logs_dir = std::move(logs_dir), previous = std::move(previous)](const PanicInfo& info) {
    // Milliseconds become whole seconds, with the fraction truncated.
    append_panic_log(logs_dir, info, wall_clock_ms() / 1000);
    if (previous) previous(info);
  });
}

PhoneRemoteFileLogger::PhoneRemoteFileLogger(std::filesystem::path file)
    : sink_(std::move(file), std::string(kPhoneRemoteTarget), kLogLimit, [] { return wall_clock_ms(); }) {}

bool PhoneRemoteFileLogger::enabled(LogLevel level, std::string_view target) const {
  return target.starts_with(kPhoneRemoteTarget) && level <= LogLevel::Info;
}

void PhoneRemoteFileLogger::log(const LogRecord& record) {
  // Repeats the target check from enabled, so a record that reaches log without that check is
  // still filtered.
  if (!record.target.starts_with(kPhoneRemoteTarget)) return;
  sink_.log(record);
}

bool install_phone_remote_logger(const std::filesystem::path& default_dir) {
  const auto folder = logs_dir_of(default_dir);
  std::error_code ignored;
  // A failure to create the folder is ignored and does not stop the logger from being installed.
  std::filesystem::create_directories(folder, ignored);
  return install_log_sink(std::make_shared<PhoneRemoteFileLogger>(folder / "phone-remote.log"),
                          LogLevel::Info);
}

}  // namespace zx
