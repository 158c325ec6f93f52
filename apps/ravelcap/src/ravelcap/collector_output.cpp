/*
 * Builds each collector line from its template and hands it to a LineSink in a single write_line
 * call. FdLineSink then writes the line and its line feed to a descriptor, continuing after
 * partial writes, so a reader never gets half a line from one call.
 */
#include "ravelcap/collector_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "model/key_ids.hpp"
#include "ravelcap/collector_messages.hpp"
#include "ravelcap/usb_port.hpp"

namespace zx {

namespace msg = collector_messages;

namespace {
// Trace lines show at most 16 bytes, so a 64-byte packet gives 32 hex digits.
constexpr std::size_t kTraceBytes = 16;
}  // namespace

// Replaces each "{}" in order with the next value. Placeholders beyond the last value stay as a
// literal "{}", and surplus values are dropped. For example, "claim interface {}" with {"2"} gives
// "claim interface 2".
std::string fill_message(std::string_view message, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '{' && i + 1 < message.size() && message[i + 1] == '}' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out.push_back(message[i]);
    }
  }
  return out;
}

void FdLineSink::write_line(std::string_view line) {
  // Once a write has failed, every later line is dropped, and the main loop sees broken and stops.
  if (broken_) return;
  std::string whole(line);
  whole.push_back('\n');
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(fd_, whole.data() + done, whole.size() - done);
    // A write interrupted by a signal is retried; after a short write, the loop continues from the
    // first unwritten byte.
    if (n < 0 && errno == EINTR) continue;
    // Writing zero bytes, or any error other than EINTR, marks the sink broken.
    if (n <= 0) {
      broken_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void CollectorOutput::ready(int interfaces) {
  sink_.write_line(fill_message(msg::kReady, {std::to_string(interfaces)}));
}

void CollectorOutput::packet(std::string_view type, int interface_number,
                             std::span<const std::uint8_t> bytes) {
  sink_.write_line(
      fill_message(msg::kPacket, {type, std::to_string(interface_number), encode_hex_lower(bytes)}));
}

void CollectorOutput::start() {
  sink_.write_line(msg::kStart);
}

void CollectorOutput::end() {
  sink_.write_line(msg::kEnd);
}

void CollectorOutput::handshake_warning() {
  sink_.write_line(msg::kHandshakeWarning);
}

void CollectorOutput::error(std::string_view step, int code) {
  sink_.write_line(fill_message(msg::kError, {step, usb_error_name(code), std::to_string(code)}));
}

void CollectorOutput::debug(std::string_view event, int phase, int code) {
  sink_.write_line(fill_message(msg::kDebug, {event, std::to_string(phase), std::to_string(code)}));
}

void CollectorOutput::trace_bytes(std::string_view event, int phase, std::span<const std::uint8_t> bytes) {
  sink_.write_line(fill_message(
      msg::kTrace,
      {event, std::to_string(phase), encode_hex_lower(bytes.first(std::min(bytes.size(), kTraceBytes)))}));
}

}  // namespace zx
