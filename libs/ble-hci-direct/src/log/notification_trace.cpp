/*
 * Throttles the notification lines written to the host's log for each attribute handle, and can
 * mirror every notification, unthrottled, into a raw dump file. Each handle keeps a
 * NotificationWindow in a map. trace either opens a new one-second window or counts into the
 * current one, and stops logging after 20 lines. flush_elapsed and the destructor write the folded
 * summary of what was held back. The dump descriptor is opened once in the constructor and written
 * outside the log's mutex.
 */
#include "log/notification_trace.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Wall seconds with four decimals; 0.0000 before 1970.
std::string raw_stamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return "0.0000";
  char buf[64];
  // Dividing tv_nsec by 100000 gives tenths of a millisecond: 123456789 ns becomes 1234 and prints
  // as ".1234".
  std::snprintf(buf, sizeof buf, "%lld.%04ld", static_cast<long long>(ts.tv_sec), ts.tv_nsec / 100'000);
  return buf;
}

}  // namespace

void flush_notification_summary(const std::filesystem::path& log_path, std::uint16_t handle,
                                NotificationWindow& window) {
  // A window that held nothing back writes no summary, so quiet handles add no lines.
  if (window.suppressed_lines == 0) return;
  append_ble_log(log_path, fill_message(ble_msg::kLogNotificationSummary,
                                        {hex4(handle), std::to_string(window.suppressed_lines),
                                         std::to_string(window.suppressed_bytes)}));
  window.suppressed_lines = 0;
  window.suppressed_bytes = 0;
}

NotificationTrace::NotificationTrace(std::filesystem::path log_path, Clock& clock)
    : log_path_(std::move(log_path)), clock_(clock) {
  const char* raw = std::getenv("ZENTRAVOX_BLE_SNIFF_RAW");
  if (raw == nullptr || *raw == '\0') return;
  int fd = -1;
  // Only EINTR is retried. Any other failure leaves fd at -1, raw_ stays invalid, and trace skips
  // the dump.
  do {
    fd = ::open(raw, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  raw_.reset(fd);
}

NotificationTrace::~NotificationTrace() {
  for (auto& [handle, window] : windows_) flush_notification_summary(log_path_, handle, window);
}

void NotificationTrace::flush_elapsed() {
  const std::uint64_t now = clock_.now_ms();
  for (auto& [handle, window] : windows_) {
    // Requiring now >= start keeps the unsigned subtraction from wrapping. The window's line count
    // is left as it is, because the next trace call after a full second opens a new window anyway.
    if (window.start_ms && now >= *window.start_ms && now - *window.start_ms >= 1000) {
      flush_notification_summary(log_path_, handle, window);
    }
  }
}

void NotificationTrace::trace(std::uint16_t handle, std::optional<std::uint8_t> report_id,
                              std::span<const std::uint8_t> value) {
  if (raw_.valid()) {
    std::string line = raw_stamp();
    char h[6];
    std::snprintf(h, sizeof h, " %04x", handle);
    line += h;
    line += ' ';
    line += hex_preview(value, value.size());
    line += '\n';
    (void)!::write(raw_.get(), line.data(), line.size());
  }
  // On a handle's first notification, operator[] creates a window with no start, and that window
  // takes the new-window branch.
  NotificationWindow& window = windows_[handle];
  const std::uint64_t now = clock_.now_ms();
  // A now earlier than the start counts as the same second instead of wrapping. With start 5000,
  // now 5999 is the same second and now 6000 opens a new window.
  const bool same_second =
      window.start_ms && (now < *window.start_ms || (now - *window.start_ms) / 1000 == 0);
  if (same_second) {
    if (window.lines >= 20) {
      ++window.suppressed_lines;
      window.suppressed_bytes += value.size();
      return;
    }
    ++window.lines;
  } else {
    // Flushing before the reset puts the previous window's summary ahead of the new window's first
    // line.
    flush_notification_summary(log_path_, handle, window);
    window.start_ms = now;
    window.lines = 1;
  }
  append_ble_log(log_path_, fill_message(ble_msg::kLogNotification,
                                         {hex4(handle), report_id ? std::to_string(*report_id) : "-",
                                          std::to_string(value.size()), hex_preview(value, 24)}));
}

}  // namespace zx
