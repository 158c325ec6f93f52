/*
 * Encodes bytes as standard Base64 and decodes it in two ways. decode_base64_strict accepts only
 * alphabet characters, with up to two "=" at the end, and takes any length. decode_base64 skips
 * blanks, requires whole groups of four and names each failure with one of the header's three
 * texts. The encoder and the strict decoder share the alphabet string, while the tolerant decoder
 * uses a 256-entry table built from it at compile time.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace zx {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode_base64(std::span<const unsigned char> bytes) {
  std::string out;
  // Every started group of three bytes becomes four characters, so 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  // One leftover byte gives two characters and "==", two give three and "="; e.g. "Ma" encodes as
  // "TWE=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  std::size_t padding = 0;
  // At most two "=" are stripped; a third stays in the body and fails there as a non-alphabet
  // character.
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with("="))
    padding = 1;
  const std::string_view body = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : body) {
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;  // another character, or "=" elsewhere
    // Only the low bits+8 bits of acc are ever read, so older bits can shift out of the 32-bit
    // value without harm.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Leftover bits below a byte are dropped: "TWE" gives 18 bits, two bytes out and two bits
      // unused.
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

namespace {

// 0..63 for the alphabet, kPad for "=", kSkip for blanks, kBad for everything else.
constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kSkip = 65;
constexpr std::uint8_t kBad = 66;
// Each alphabet character maps to its index, "=" to kPad, the five blanks to kSkip and every other
// byte to kBad.
constexpr auto kDecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kBad);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  table['='] = kPad;
  for (const char c : {' ', '\t', '\n', '\f', '\r'}) table[static_cast<unsigned char>(c)] = kSkip;
  return table;
}();

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  // The symbols without blanks, as table values.
  std::string symbols;
  symbols.resize(text.size());
  std::size_t count = 0;
  // Compacts table values in place: a blank is written but count does not advance, so the next
  // symbol overwrites it.
  for (const char c : text) {
    const std::uint8_t v = kDecodeTable[static_cast<unsigned char>(c)];
    symbols[count] = static_cast<char>(v);
    count += v != kSkip;
  }
  if (count % 4 != 0) return std::unexpected(std::string(kBase64LengthInvalid));
  std::string out;
  out.resize(count / 4 * 3);
  std::size_t written = 0;
  const auto* in = reinterpret_cast<const std::uint8_t*>(symbols.data());
  for (std::size_t at = 0; at < count; at += 4) {
    const std::uint8_t a = in[at];
    const std::uint8_t b = in[at + 1];
    const std::uint8_t c = in[at + 2];
    const std::uint8_t d = in[at + 3];
    // Every value is at most 66 and only values of 64 or more set bit 6, so the OR is below 64
    // exactly when all four are data.
    if ((a | b | c | d) < 64) {
      const std::uint32_t n =
          (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
      out[written++] = static_cast<char>(n >> 16);
      out[written++] = static_cast<char>((n >> 8) & 0xFF);
      out[written++] = static_cast<char>(n & 0xFF);
      continue;
    }
    const bool final_group = at + 4 == count;
    // "=" can never stand for data in the first half of a group.
    if (a >= 64 || b >= 64) return std::unexpected(std::string(kBase64CharacterInvalid));
    // A bad character wins over padding errors, except "=" followed by a bad character, which
    // counts as bad padding.
    if (c == kBad || d == kBad) {
      if (c == kPad) return std::unexpected(std::string(kBase64PaddingInvalid));
      return std::unexpected(std::string(kBase64CharacterInvalid));
    }
    // Here c or d is "=".
    if (!final_group || (c == kPad && d != kPad)) return std::unexpected(std::string(kBase64PaddingInvalid));
    const std::uint32_t n =
        (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c == kPad ? 0u : c} << 6);
    out[written++] = static_cast<char>(n >> 16);
    if (c != kPad) out[written++] = static_cast<char>((n >> 8) & 0xFF);
  }
  // Drops the reserved bytes that padding did not fill.
  out.resize(written);
  return out;
}

}  // namespace zx
