#pragma once

// The record of a connected remote's notifications in the host's log: at most 20 lines per attribute
// handle and second, the rest folded into one summary line; with ZENTRAVOX_BLE_SNIFF_RAW set, every
// notification also goes to that raw dump file (created private).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"

namespace zx {

struct NotificationWindow {
  std::optional<std::uint64_t> start_ms;  // monotonic; nothing before the first notification
  std::uint32_t lines = 0;
  std::uint32_t suppressed_lines = 0;
  std::uint64_t suppressed_bytes = 0;
};

class NotificationTrace {
 public:
  // Opens the raw dump named by ZENTRAVOX_BLE_SNIFF_RAW when it is set and can be opened.
  NotificationTrace(std::filesystem::path log_path, Clock& clock);
  // Writes the summary of every handle that still has suppressed lines.
  ~NotificationTrace();
  NotificationTrace(const NotificationTrace&) = delete;
  NotificationTrace& operator=(const NotificationTrace&) = delete;

  void trace(std::uint16_t handle, std::optional<std::uint8_t> report_id,
             std::span<const std::uint8_t> value);
  // The summary of every handle whose window began at least one whole second ago.
  void flush_elapsed();

 private:
  std::filesystem::path log_path_;
  Clock& clock_;
  std::map<std::uint16_t, NotificationWindow> windows_;
  UniqueFd raw_;
};

// "ntf h=0x{:04X} +{} more ({} bytes) in the same second" when lines were suppressed; clears both counts.
void flush_notification_summary(const std::filesystem::path& log_path, std::uint16_t handle,
                                NotificationWindow& window);

}  // namespace zx
