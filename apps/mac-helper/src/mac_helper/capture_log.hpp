#pragma once

// The daemon's capture log: one stamped line per message, synced to disk, moved aside above its size
// limit. Lines of all threads are appended whole under one daemon-wide lock. Root appends here, so the
// folder is used only when root owns it and nobody else can write it, the file is never followed through
// a symbolic link, and only a regular file of root's is moved aside. Every failure is silent.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "mac_helper/helper_config.hpp"

namespace zx {

class CaptureLog {
 public:
  explicit CaptureLog(const HelperConfig& config) : config_(config) {}

  void append_capture_log(std::string_view message);

 private:
  const HelperConfig& config_;
  std::mutex mutex_;
};

// "1767000000.042": whole seconds since 1970, a full stop, three digits of milliseconds; empty before 1970.
std::string capture_log_stamp(std::int64_t wall_ms);

}  // namespace zx
