/*
 * Derives a stable 16-bit id from a name: it trims the name, drops non-ASCII bytes, upper-cases
 * a-z, and returns the low 16 bits of a table-driven CRC-32 of what is left, with 0 mapped to 1.
 */
#include "hid/name_id16.hpp"

#include <array>
#include <string>

#include "util/utf8.hpp"

namespace zx {
namespace {

// The IEEE 802.3 CRC-32 (reflected polynomial 0xEDB88320, initial all ones, final inversion).
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) crc = kCrcTable[(crc ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

uint16_t name_id16(std::string_view name) {
  name = trim_white_space(name);
  std::string ascii;
  ascii.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<uint8_t>(c);
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a whole non-ASCII character
    // drops out.
    if (byte >= 0x80) continue;
    ascii.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : c);
  }
  // A blank or all non-ASCII name has nothing to hash and gets 1.
  if (ascii.empty()) return 1;
  const auto id = static_cast<uint16_t>(crc32(ascii) & 0xFFFF);
  return id == 0 ? 1 : id;
}

}  // namespace zx
