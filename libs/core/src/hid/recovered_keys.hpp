#pragma once

// Key reports read back from the system log's Bluetooth messages: the hex helpers and the parse of one
// event message ("Dispatching GATT ..." or "Updated input report for ID #..."). Pure; nothing here reads
// a clock or keeps state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zx {

// The text after the first "bytes = 0x", or nothing.
std::optional<std::string_view> find_log_hex_bytes(std::string_view text);

// The hex digits at the start of `text`, white space between them skipped, up to the first other byte.
std::string collect_hex_digits(std::string_view text);

// One byte from the first two characters of `pair` when both are hex digits.
std::optional<std::uint8_t> next_hex_byte(std::string_view pair);

// Bytes from the digits two by two, stopping at the first pair that is not two hex digits (an odd last
// digit is dropped).
std::vector<std::uint8_t> decode_hex_bytes(std::string_view digits);

// A "Dispatching GATT" message naming a device and a BTLEServer session.
struct LogDispatch {
  std::string device;  // as written in the message
  bool operator==(const LogDispatch&) const = default;
};

// An input report whose bytes the log shows.
struct LogReport {
  std::uint8_t report_id = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const LogReport&) const = default;
};

// An input report whose bytes the log hides ("<private>").
struct LogPrivateReport {
  std::uint8_t report_id = 0;
  bool operator==(const LogPrivateReport&) const = default;
};

using LogEventMessage = std::variant<LogDispatch, LogReport, LogPrivateReport>;

// The message's meaning, or nothing for anything else (other messages, a session that is not the
// BTLEServer's, a report id that is not 0-255, a length that is not a number, a digit count that is not
// twice the length, no "bytes = 0x").
std::optional<LogEventMessage> parse_log_event_message(std::string_view message);

}  // namespace zx
