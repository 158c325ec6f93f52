/*
 * Each log line gets a wall-clock stamp and has its control bytes escaped before one append runs
 * under a process-wide mutex; the hex helpers format bytes and fields for those lines.
 */
#include "log/ble_log.hpp"

#include <cstdio>
#include <mutex>

#include "base/clock.hpp"
#include "base/log.hpp"

namespace zx {

std::filesystem::path ble_log_path(const std::filesystem::path& data_dir) {
  return data_dir / "logs" / "ble-direct.log";
}

std::string escape_control_chars(std::string_view text) {
  std::string out;
  // With no escapes the output is exactly the input length; each escaped byte adds three more
  // characters.
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline byte 0x0A becomes the four characters \x0A, so peer data cannot start a new log
    // line; bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
    if (byte < 0x20 || byte == 0x7F) {
      // Four characters plus the terminator.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

void append_ble_log(const std::filesystem::path& log_path, std::string_view text) {
  // Two threads must not both decide to rotate the same full file.
  static std::mutex lock;
  // The line is built before the lock is taken, so only the rotate-and-append step is serialised.
  std::string line = format_log_time(wall_clock_ms());
  line += ' ';
  line += escape_control_chars(text);
  line += '\n';
  std::lock_guard guard(lock);
  append_log_text(log_path, line, kBleLogLimitBytes, 0600);
}

std::string hex_preview(std::span<const std::uint8_t> bytes, std::size_t max) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t shown = std::min(bytes.size(), max);
  std::string out;
  out.reserve(shown * 2 + 3);
  for (std::size_t i = 0; i < shown; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  // The ellipsis is three UTF-8 bytes, which the reserve above allows for. With three bytes and
  // max 3, nothing is cut and no ellipsis is added.
  if (max < bytes.size()) out += "…";
  return out;
}

std::string hex4(std::uint16_t value) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "%04X", value);
  return buf;
}

std::string hex2(std::uint8_t value) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", value);
  return buf;
}

}  // namespace zx
