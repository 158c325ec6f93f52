/*
 * Formats learned keys as log lines and appends them, stamped with wall-clock seconds, to
 * learn.log under a size limit.
 */
#include "ui_events/learn_log.hpp"

#include <chrono>
#include <cstdio>

#include "base/log.hpp"
#include "shell/data_dir.hpp"

namespace zx {

std::string learned_key_log_line(const LearnedKey& key) {
  std::string origin = "-";
  if (key.raw_packet) {
    char ids[16];
    // Vendor and product print as four upper-case hex digits, e.g. transport "usb", vendor 0x46d
    // and product 0xc52b give "usb:046D:C52B".
    std::snprintf(ids, sizeof ids, ":%04X:%04X", unsigned{key.raw_packet->vendor},
                  unsigned{key.raw_packet->product});
    origin = key.raw_packet->transport + ids;
  }
  return "key " + key.trigger + (key.down ? " down" : " up") + " from " + origin;
}

void append_learn_log_to(const std::filesystem::path& logs_dir, std::string_view line, double time_s) {
  char time[48];
  std::snprintf(time, sizeof time, "%.3f ", time_s);
  append_log_text(logs_dir / "learn.log", time + std::string(line) + "\n", kLearnLogLimitBytes);
}

void append_learn_log(std::string line) {
  // Seconds since the epoch as a fraction; a clock set before the epoch is logged as 0.
  const double seconds =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  append_learn_log_to(logs_dir_of(default_data_dir()), line, seconds > 0 ? seconds : 0.0);
}

}  // namespace zx
