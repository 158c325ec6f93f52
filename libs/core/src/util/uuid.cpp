/*
 * Produces random version-4 UUID text from 16 random bytes and checks whether a text has the
 * 8-4-4-4-12 hyphenated hex shape. OpenSSL supplies the bytes, with std::random_device as the
 * fallback. The checker looks only at length, hyphen positions and hex digits, so it does not
 * require the version or variant bits that the generator sets.
 */
#include "util/uuid.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

namespace zx {

std::string new_uuid_v4() {
  std::array<uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The system generator failing is next to impossible; ids still must not repeat, so fall back.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
  // The top nibble of byte 6 becomes 4, marking version 4; for example 0xd3 becomes 0x43.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  // The top two bits of byte 8 become binary 10, the RFC 4122 variant; 0xff becomes 0xbf.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

bool looks_like_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // These are the character positions where the generator puts its hyphens, counted in
    // characters of the text rather than bytes of the UUID.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace zx
