/*
 * Converts Bluetooth device addresses between colon-separated hex text and a 6-byte array stored
 * least significant first, so parsing "aa:bb:cc:dd:ee:ff" and formatting gives
 * "AA:BB:CC:DD:EE:FF".
 */
#include "hci/bd_address.hpp"

#include <cstdio>
#include <vector>

namespace zx {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value is checked after each digit, so "0FF" parses but "100" fails at 256; "+" alone is
// empty after the sign and fails.
std::optional<std::uint8_t> parse_hex_byte(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    if (value > 0xFF) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::array<std::uint8_t, 6>> parse_bd_address(std::string_view text) {
  text = text.substr(0, text.find('/'));
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(
        text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
    // Splitting stops as soon as a seventh part appears.
    if (parts.size() > 6) return std::nullopt;
  }
  if (parts.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 6> out{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto byte = parse_hex_byte(parts[i]);
    if (!byte) return std::nullopt;
    // The first text part is the most significant byte: "AA:BB:CC:DD:EE:FF" gives out[0]=0xFF and
    // out[5]=0xAA.
    out[5 - i] = *byte;
  }
  return out;
}

std::string format_bd_addr(std::span<const std::uint8_t, 6> address) {
  std::string out;
  // Walks from index 5 down to 0, so that array prints back as "AA:BB:CC:DD:EE:FF".
  for (std::size_t i = 6; i-- > 0;) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", address[i]);
    out += buf;
    if (i != 0) out += ':';
  }
  return out;
}

}  // namespace zx
