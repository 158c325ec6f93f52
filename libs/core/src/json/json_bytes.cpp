/*
 * Turns a JSON value into bytes. A string goes through a strict padded Base64 decoder, an array
 * through per-element 8-bit reads, and anything else is a type error. The decoder shifts 6-bit
 * values into an accumulator and emits a byte whenever 8 bits are waiting. Each error is a filled
 * message template naming the length, offset or character at fault.
 */
#include "json/json_bytes.hpp"

#include <array>

#include "json/json_fields.hpp"
#include "util/message_template.hpp"

namespace zx::jsonf {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;
// Maps each alphabet character to 0-63. Every other byte, "=" included, maps to kNotInAlphabet.
constexpr auto kValues = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

// A character as the error shows it: printable ASCII quoted, anything else as its byte value.
std::string shown_character(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  return "byte " + std::to_string(byte);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_padded_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(fill_message(kBase64Length, std::to_string(text.size())));
  std::size_t padding = 0;
  // Only a trailing "=" or "==" is padding. An "=" anywhere earlier reaches the loop and is
  // reported with its offset.
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with("="))
    padding = 1;
  const std::size_t body = text.size() - padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body; ++i) {
    const std::uint8_t v = kValues[static_cast<unsigned char>(text[i])];
    if (v == kNotInAlphabet) {
      if (text[i] == '=') return std::unexpected(fill_message(kBase64Padding, std::to_string(i)));
      return std::unexpected(fill_message(kBase64Character, {shown_character(text[i]), std::to_string(i)}));
    }
    // Example: "TQ==" gives T=19 and Q=16. acc = 19<<6|16 = 1232 with 12 bits, so 1232>>4 = 77 is
    // emitted, and 4 bits remain whose value 1232 & 15 = 0 passes the check below.
    acc = ((acc << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // A padded group leaves 2 or 4 unused bits; an encoder writes them as zero, so anything else is not what
  // an encoder wrote (and would not survive a round trip).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::unexpected(std::string(kBase64TrailingBits));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> read_bytes(const nlohmann::json& value) {
  if (value.is_string()) return decode_padded_base64(value.get_ref<const std::string&>());
  if (!value.is_array()) return std::unexpected(invalid_type(value, kBytesExpected));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // Each element must be an unsigned integer that fits 8 bits. The first failing element's error
    // is returned unchanged.
    auto byte = read_unsigned_bits(item, 8);
    if (!byte) return std::unexpected(std::move(byte.error()));
    out.push_back(static_cast<std::uint8_t>(*byte));
  }
  return out;
}

}  // namespace zx::jsonf
