#pragma once

// The relay of one capture session: reads the collector's output lines, logs the readable ones, turns
// what the client needs into helper events, keeps the readiness flags and the per-session counters, and
// writes the events to the client whole under the session's write lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"
#include "helper/helper_protocol.hpp"
#include "mac_helper/capture_log.hpp"
#include "mac_helper/helper_config.hpp"

namespace zx {

// Shared between the session thread and the relay thread.
struct SessionFlags {
  std::atomic<bool> running{true};
  std::atomic<bool> keys_ready{false};
  std::atomic<bool> voice_ready{false};
};

// One client connection's writers: every line goes out whole under one lock, so the session thread's
// pongs and the relay's events never mix.
class SessionWriter {
 public:
  explicit SessionWriter(std::mutex& lock) : lock_(lock) {}
  // Writes `line` and a line feed on `fd`; false when the client cannot take it.
  bool write_line(int fd, std::string_view line);

 private:
  std::mutex& lock_;
};

struct RelayCounters {
  std::array<std::uint64_t, 8> report_counts{};
  std::optional<std::uint64_t> last_report_summary_ms;
  std::uint64_t audio_frames = 0;
};

// What one collector line gives: the event for the client (if any) and the log messages, in order.
struct RelayStep {
  std::optional<HelperEvent> event;
  std::vector<std::string> log;
};

// One trimmed collector line. Pure apart from the flags it sets.
RelayStep relay_collector_line(std::string_view line, RelayCounters& counters, SessionFlags& flags,
                               std::uint64_t now_ms, std::uint64_t summary_interval_ms);

// The relay thread's body. Owns `collector_output` and `event_writer` and closes both when it stops;
// always leaves `running` false. `collector_reaped` is the read end of a pipe whose write end the session
// closes once the collector has exited: from then on the relay takes only what is already in the output,
// so a process the collector left behind holding its output open cannot keep the session from ending.
void relay_collector_output(UniqueFd collector_output, UniqueFd collector_reaped, UniqueFd event_writer,
                            SessionWriter& writer, SessionFlags& flags, CaptureLog& log,
                            const HelperConfig& config);

}  // namespace zx
