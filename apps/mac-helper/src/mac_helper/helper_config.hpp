#pragma once

// The daemon's fixed locations, the owner its installation checks require and its time limits. The
// shipped program uses `shipped_helper_config()` and has no option or environment to change them; only
// the test daemon builds another one.

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.hpp"

namespace zx {

struct HelperConfig {
  std::string socket_path = "/var/run/org.zentravox.mac-helper.sock";
  std::string install_dir = "/Library/PrivilegedHelperTools/Zentravox";
  std::string collector_name = "ravelcap";
  std::string libusb_name = "libusb-1.0.dylib";
  std::string log_dir = "/Library/Logs/Zentravox";
  unsigned owner_uid = 0;  // who must own the installation and the log folder

  std::uint64_t idle_limit_ms = 6'000;
  std::uint64_t session_spacing_ms = 5'000;
  std::uint64_t collector_stop_wait_ms = 8'000;
  std::uint64_t collector_poll_ms = 50;
  std::uint64_t receive_timeout_ms = 200;
  std::uint64_t send_timeout_ms = 500;
  // Real time one byte to the collector may wait for room in its standard input.
  std::uint64_t collector_write_wait_ms = 500;
  std::uint64_t report_summary_interval_ms = 5'000;
  std::uint64_t log_rotate_bytes = 1'048'576;

  Clock* clock = &system_clock();
  // Wall time in milliseconds since 1970 (negative before it), for log stamps.
  std::function<std::int64_t()> wall_ms = [] { return static_cast<std::int64_t>(wall_clock_ms()); };

  std::string collector_path() const { return install_dir + "/" + collector_name; }
  std::string libusb_path() const { return install_dir + "/" + libusb_name; }
  std::string log_path() const { return log_dir + "/capture.log"; }
};

inline constexpr std::uint32_t kHelperSmokeProtocolVersion = 1;

}  // namespace zx
