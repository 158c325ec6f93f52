/*
 * Recognises two kinds of system log message by their fixed prefix and turns them into a
 * LogEventMessage. One kind is a dispatch naming a device for a BTLEServer session. The other is
 * an input report with its id and either its hex bytes or only the note that the log hid them.
 * parse_log_event_message picks the parser, and the quoted-field and hex helpers do the slicing.
 * Nothing is kept between calls.
 */
#include "hid/recovered_keys.hpp"

#include <limits>

#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::string_view kDispatchPrefix = "Dispatching GATT";
constexpr std::string_view kReportPrefix = "Updated input report for ID #";
constexpr std::string_view kDeviceMarker = " for device ";
constexpr std::string_view kSessionMarker = " to session ";
constexpr std::string_view kSessionPrefix = "com.apple.BTLEServer";
constexpr std::size_t kMinSessionBytes = 20;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text between the quotation mark that directly follows `marker` (searched from `from`) and the next
// quotation mark; `end` receives the position after the closing mark.
std::optional<std::string_view> quoted_after(std::string_view text, std::string_view marker, std::size_t from,
                                             std::size_t& end) {
  const std::size_t at = text.find(marker, from);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t open = at + marker.size();
  // The quotation mark must follow the marker at once, so a blank between marker and quote makes
  // the field absent.
  if (open >= text.size() || text[open] != '"') return std::nullopt;
  const std::size_t close = text.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  end = close + 1;
  return text.substr(open + 1, close - open - 1);
}

std::optional<LogEventMessage> parse_dispatch(std::string_view message) {
  std::size_t after_device = 0;
  const auto device = quoted_after(message, kDeviceMarker, 0, after_device);
  if (!device || device->empty()) return std::nullopt;
  std::size_t after_session = 0;
  // The search starts after the device's closing quote, so a " to session " written inside the
  // device name is never taken as the session field.
  const auto session = quoted_after(message, kSessionMarker, after_device, after_session);
  if (!session || session->size() < kMinSessionBytes || !session->starts_with(kSessionPrefix)) {
    return std::nullopt;
  }
  return LogDispatch{std::string(*device)};
}

// A decimal number of at most 255, with an optional "+".
std::optional<std::uint8_t> parse_report_id(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

std::optional<LogEventMessage> parse_report(std::string_view message) {
  // Safe without a bounds check only because parse_log_event_message has already matched
  // kReportPrefix at the start.
  const std::string_view after_prefix = message.substr(kReportPrefix.size());
  const std::size_t colon = after_prefix.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto report_id = parse_report_id(trim_white_space(after_prefix.substr(0, colon)));
  if (!report_id) return std::nullopt;
  const std::string_view rest = trim_white_space(after_prefix.substr(colon + 1));
  // "<private>" anywhere after the colon wins over any bytes shown, so such a message yields only
  // the report id.
  if (rest.find("<private>") != std::string_view::npos) return LogPrivateReport{*report_id};

  constexpr std::string_view kLengthMarker = "length = ";
  const std::size_t length_at = rest.find(kLengthMarker);
  if (length_at == std::string_view::npos) return std::nullopt;
  std::size_t length = 0;
  std::size_t digits = 0;
  for (std::size_t i = length_at + kLengthMarker.size(); i < rest.size() && rest[i] >= '0' && rest[i] <= '9';
       ++i, ++digits) {
    const auto digit = static_cast<std::size_t>(rest[i] - '0');
    // This keeps length at or below half the largest size_t, so the later length * 2 cannot wrap.
    // Numbers past that are refused, not truncated.
    if (length > (std::numeric_limits<std::size_t>::max() / 2 - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  const auto hex_text = find_log_hex_bytes(rest);
  if (!hex_text) return std::nullopt;
  const std::string hex = collect_hex_digits(*hex_text);
  // Example: "length = 3" needs exactly six digits, such as "0a 0b 0c" collected as "0a0b0c". Four
  // or eight digits refuse the whole message.
  if (hex.size() != length * 2) return std::nullopt;
  return LogReport{*report_id, decode_hex_bytes(hex)};
}

}  // namespace

std::optional<std::string_view> find_log_hex_bytes(std::string_view text) {
  constexpr std::string_view kMarker = "bytes = 0x";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + kMarker.size());
}

std::string collect_hex_digits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    // Blanks between digits are skipped, but the first other byte ends the run, so "0a 0b>" gives
    // "0a0b".
    if (hex_value(c) < 0) break;
    digits.push_back(c);
  }
  return digits;
}

std::optional<std::uint8_t> next_hex_byte(std::string_view pair) {
  if (pair.size() < 2) return std::nullopt;
  const int high = hex_value(pair[0]);
  const int low = hex_value(pair[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

std::vector<std::uint8_t> decode_hex_bytes(std::string_view digits) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  // at + 1 < size keeps a lone trailing digit out of the loop, so "0a0" decodes to one byte.
  for (std::size_t at = 0; at + 1 < digits.size(); at += 2) {
    const auto byte = next_hex_byte(digits.substr(at, 2));
    if (!byte) break;
    bytes.push_back(*byte);
  }
  return bytes;
}

std::optional<LogEventMessage> parse_log_event_message(std::string_view message) {
  // The dispatch prefix is tested first. A message with neither prefix gives nothing.
  if (message.starts_with(kDispatchPrefix)) return parse_dispatch(message);
  if (message.starts_with(kReportPrefix)) return parse_report(message);
  return std::nullopt;
}

}  // namespace zx
