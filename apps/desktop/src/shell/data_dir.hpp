#pragma once

// Where the desktop program keeps its files, and its own log writers: the panic log and the phone-remote
// log. Every log follows the rotation rule of the base log facility (append_log_text).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "shell/task_edge.hpp"

namespace zx {

inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::uint64_t kPanicLogLimit = 262'144;
inline constexpr std::uint64_t kLogLimit = 524'288;
inline constexpr std::string_view kPhoneRemoteTarget = "zentravox_phone_remote";

// "$HOME/Library/Application Support/Zentravox" ($HOME as raw bytes, an empty one used unchanged), or
// ".zentravox" when HOME is not set.
std::filesystem::path default_data_dir();
// The "logs" folder of a data directory.
std::filesystem::path logs_dir_of(const std::filesystem::path& data_dir);

// "panicked at <file>:<line>:<column>", then ":\n<message>" when the payload is text.
std::string format_panic_report(const PanicInfo& info);
// One entry "<seconds> v1.0.0 thread=<name> <report>\n" in "<logs_dir>/panic.log" (256 KiB rotation).
void append_panic_log(const std::filesystem::path& logs_dir, const PanicInfo& info,
                      std::uint64_t unix_seconds);
// Installs the panic hook of the run: the panic log of `logs_dir`, then the hook it replaces.
void install_panic_log_hook(std::filesystem::path logs_dir);

// The process-wide sink of the phone server's records: "<time> <LEVEL> <message>\n" in "phone-remote.log"
// for targets beginning with "zentravox_phone_remote" at Error, Warn or Info.
class PhoneRemoteFileLogger final : public LogSink {
 public:
  explicit PhoneRemoteFileLogger(std::filesystem::path file);
  bool enabled(LogLevel level, std::string_view target) const override;
  void log(const LogRecord& record) override;
  void flush() {}

 private:
  RotatingFileSink sink_;
};

// Creates "<default data dir>/logs" and installs the logger with Info as the most detailed level; false
// when a sink was installed before (the new one is discarded).
bool install_phone_remote_logger(const std::filesystem::path& default_dir);

}  // namespace zx
