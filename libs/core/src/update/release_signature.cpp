/*
 * Checks an RSA PKCS#1 v1.5 SHA-256 signature over release data. The PEM key is unwrapped to
 * Base64, decoded to DER and walked to its modulus and exponent. Those and the signature become
 * BigNat values, the signature is raised to the exponent modulo the modulus, and the result is
 * compared with the padded digest built from the data. Each BigNat producer ends with trim_top,
 * because less_than and bignat_mod_pow rely on there being no zero top limbs. Every failure is a
 * SignatureRejected error carrying one reason text.
 */
#include "update/release_signature.hpp"

#include "store/revision.hpp"
#include "update/update_messages.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace zx {

namespace {

UpdateError rejected(std::string_view reason) {
  return {UpdateErrorKind::SignatureRejected, std::string(reason)};
}

// Restores the BigNat rule of no zero top limbs; less_than compares limb counts first and would
// misorder untrimmed values.
void trim_top(std::vector<std::uint32_t>& limbs) {
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// a >= b over `size` limbs, missing limbs counting as zero.
bool at_least(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t size) {
  for (std::size_t i = size; i-- > 0;) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return true;
}

// Both values must be trimmed, so that a longer limb vector is always the larger number.
bool less_than(const BigNat& a, const BigNat& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size();
  return !at_least(a.limbs, b.limbs, a.limbs.size());
}

// Key files seen in the wild carry stray "=" inside the body; they are dropped and the body padded again.
UpdateResult<ByteString> decode_pem_body(std::string_view text) {
  // For example, 10 Base64 characters left after filtering get two '=' appended to reach 12.
  std::string body;
  body.reserve(text.size() + 3);
  for (const char c : text)
    if (c != '=' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') body.push_back(c);
  while (body.size() % 4 != 0) body.push_back('=');
  const auto decoded = decode_base64(body);
  if (!decoded) return std::unexpected(rejected(update_msg::kSigBase64Invalid));
  return ByteString(decoded->begin(), decoded->end());
}

// Turns the hex digest text into raw bytes, two characters per byte. The nibble mapping reads only
// digits and lowercase letters, so 64 hex characters give the 32 digest bytes that end the padded
// message.
ByteString digest_bytes(std::string_view data) {
  const auto hex = sha256_hex(data);
  ByteString out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Takes four-byte groups from the end, so the last bytes fill the lowest limb: bytes 01 02 03 04
// 05 give limbs {0x02030405, 0x01}.
BigNat bignat_from_be_bytes(std::span<const std::uint8_t> bytes) {
  BigNat out;
  out.limbs.reserve(bytes.size() / 4 + 1);
  std::size_t end = bytes.size();
  while (end > 0) {
    const std::size_t start = end >= 4 ? end - 4 : 0;
    std::uint32_t limb = 0;
    for (std::size_t i = start; i < end; ++i) limb = limb << 8 | bytes[i];
    out.limbs.push_back(limb);
    end = start;
  }
  trim_top(out.limbs);
  return out;
}

// Byte i, counted from the least significant end, comes from limb i/4 shifted by 8*(i%4) and is
// stored from the back; once the limbs run out, the front bytes stay zero.
ByteString bignat_to_be_bytes(const BigNat& value, std::size_t length) {
  ByteString out(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t limb = i / 4;
    if (limb >= value.limbs.size()) break;
    out[length - 1 - i] = static_cast<std::uint8_t>(value.limbs[limb] >> (8 * (i % 4)));
  }
  return out;
}

// Schoolbook product with a 64-bit accumulator, which cannot overflow because (2^32-1)^2 plus two
// 32-bit terms is at most 2^64-1. Each row's final carry lands in slot i+b.size(), which no
// earlier row wrote.
BigNat bignat_mul(const BigNat& a, const BigNat& b) {
  if (a.limbs.empty() || b.limbs.empty()) return {};
  BigNat product;
  product.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
  for (std::size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.limbs.size(); ++j) {
      const std::uint64_t t = std::uint64_t{a.limbs[i]} * b.limbs[j] + product.limbs[i + j] + carry;
      product.limbs[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    product.limbs[i + b.limbs.size()] = static_cast<std::uint32_t>(carry);
  }
  trim_top(product.limbs);
  return product;
}

// Binary long division keeping only the remainder: a's bits, from its highest set bit down, are
// shifted into r, and m is subtracted whenever r reaches it. For a=13 (1101) and m=5, r goes 1, 3,
// 6→1, 3, giving 3.
BigNat bignat_rem(const BigNat& a, const BigNat& m) {
  if (less_than(a, m)) return a;
  // r stays below 2m, so one limb above m's is room enough.
  const std::size_t size = m.limbs.size() + 1;
  std::vector<std::uint32_t> r(size, 0);
  const std::size_t bits = a.limbs.size() * 32;
  std::size_t top = bits;
  while (top > 0 && ((a.limbs[(top - 1) / 32] >> ((top - 1) % 32)) & 1) == 0) --top;
  for (std::size_t bit = top; bit-- > 0;) {
    std::uint32_t carry = (a.limbs[bit / 32] >> (bit % 32)) & 1;
    for (auto& limb : r) {
      const std::uint32_t next = limb >> 31;
      limb = limb << 1 | carry;
      carry = next;
    }
    // Subtracts m with borrow across all limbs; since r < 2m here, one subtraction brings r back
    // below m.
    if (at_least(r, m.limbs, size)) {
      std::uint64_t borrow = 0;
      for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t sub = std::uint64_t{i < m.limbs.size() ? m.limbs[i] : 0u} + borrow;
        borrow = r[i] < sub ? 1 : 0;
        r[i] = static_cast<std::uint32_t>(std::uint64_t{r[i]} - sub);
      }
    }
  }
  trim_top(r);
  return BigNat{std::move(r)};
}

// Right to left: each set bit of e multiplies the result by the current base, which is then
// squared, with each step reduced mod n. The variable bits is e's bit length: for e=5, clz gives
// 29 and bits is 3, so the result is base·base^4. Trimming keeps the top limb nonzero for
// __builtin_clz. A zero exponent returns 1.
BigNat bignat_mod_pow(const BigNat& s, const BigNat& e, const BigNat& n) {
  BigNat result{{1}};
  if (e.limbs.empty()) return result;
  BigNat base = bignat_rem(s, n);
  const std::size_t top_limb = e.limbs.size() - 1;
  const std::size_t bits = top_limb * 32 + (32 - static_cast<std::size_t>(__builtin_clz(e.limbs[top_limb])));
  for (std::size_t bit = 0; bit < bits; ++bit) {
    if ((e.limbs[bit / 32] >> (bit % 32)) & 1) result = bignat_rem(bignat_mul(result, base), n);
    if (bit + 1 < bits) base = bignat_rem(bignat_mul(base, base), n);
  }
  return result;
}

// Short form: the second byte is the length. Long form (0x80 or above): its low seven bits count 1
// to 4 length bytes, so 82 01 0A means length 266 behind a four-byte header.
UpdateResult<DerElement> read_der_element(std::span<const std::uint8_t> data, std::uint8_t tag) {
  if (data.size() < 2 || data[0] != tag) return std::unexpected(rejected(update_msg::kSigDerStructure));
  std::uint64_t length = data[1];
  std::size_t header = 2;
  if (data[1] >= 0x80) {
    const std::size_t count = data[1] & 0x7F;
    if (count < 1 || count > 4 || data.size() < 2 + count) {
      return std::unexpected(rejected(update_msg::kSigDerLength));
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | data[2 + i];
    header = 2 + count;
  }
  if (header + length > data.size()) return std::unexpected(rejected(update_msg::kSigDerTruncated));
  return DerElement{data.subspan(header, static_cast<std::size_t>(length)),
                    data.subspan(header + static_cast<std::size_t>(length))};
}

// DER integers gain a leading 00 when the top bit is set; stripping gives the form RsaPublicKey
// holds, and an all-zero input becomes empty.
ByteString strip_leading_zero_bytes(std::span<const std::uint8_t> bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return ByteString(first, bytes.end());
}

// Joins the trimmed lines after the BEGIN line up to the END line. Lines before BEGIN are ignored,
// and without an END line the rest of the text is taken.
UpdateResult<RsaPublicKey> parse_public_key_pem(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  std::string base64;
  bool in_block = false;
  std::size_t start = 0;
  // Using start <= size lets a final line without a newline be read.
  while (start <= pem.size()) {
    auto end = pem.find('\n', start);
    if (end == std::string_view::npos) end = pem.size();
    const auto line = trim_white_space(pem.substr(start, end - start));
    start = end + 1;
    if (line.starts_with(kBegin)) {
      in_block = true;
      continue;
    }
    if (line.starts_with(kEnd)) break;
    if (in_block) base64 += line;
  }
  if (base64.empty()) return std::unexpected(rejected(update_msg::kSigPemInvalid));
  auto der = decode_pem_body(base64);
  if (!der) return std::unexpected(std::move(der.error()));

  // The outer SEQUENCE holds the algorithm SEQUENCE and then a BIT STRING. That string's first
  // byte counts unused bits and must be 0, and the rest is the key SEQUENCE with the modulus and
  // then the exponent INTEGER.
  auto spki = read_der_element(*der, 0x30);
  if (!spki) return std::unexpected(std::move(spki.error()));
  auto algorithm = read_der_element(spki->content, 0x30);  // not compared: any SEQUENCE is taken
  if (!algorithm) return std::unexpected(std::move(algorithm.error()));
  auto bit_string = read_der_element(algorithm->rest, 0x03);
  if (!bit_string) return std::unexpected(std::move(bit_string.error()));
  if (bit_string->content.empty() || bit_string->content[0] != 0x00) {
    return std::unexpected(rejected(update_msg::kSigBitString));
  }
  auto rsa_key = read_der_element(bit_string->content.subspan(1), 0x30);
  if (!rsa_key) return std::unexpected(std::move(rsa_key.error()));
  auto modulus = read_der_element(rsa_key->content, 0x02);
  if (!modulus) return std::unexpected(std::move(modulus.error()));
  auto exponent = read_der_element(modulus->rest, 0x02);
  if (!exponent) return std::unexpected(std::move(exponent.error()));
  return RsaPublicKey{strip_leading_zero_bytes(modulus->content),
                      strip_leading_zero_bytes(exponent->content)};
}

UpdateResult<void> verify_release_signature(std::string_view data, std::string_view signature,
                                            std::string_view public_key_pem) {
  if (signature.empty()) return std::unexpected(rejected(update_msg::kSigMissing));
  auto key = parse_public_key_pem(public_key_pem);
  if (!key) return std::unexpected(std::move(key.error()));
  // 256 bytes is a 2048-bit modulus, counted after leading zeros are stripped.
  if (key->modulus.size() < 256 || key->exponent.empty()) {
    return std::unexpected(rejected(update_msg::kSigKeyTooShort));
  }
  const std::size_t k = key->modulus.size();
  if (signature.size() != k) return std::unexpected(rejected(update_msg::kSigLengthMismatch));
  const BigNat n = bignat_from_be_bytes(key->modulus);
  const BigNat e = bignat_from_be_bytes(key->exponent);
  const BigNat s = bignat_from_be_bytes(as_bytes(signature));
  if (!less_than(s, n)) return std::unexpected(rejected(update_msg::kSigOutOfRange));
  const ByteString recovered = bignat_to_be_bytes(bignat_mod_pow(s, e, n), k);

  // EMSA-PKCS1-v1_5 with SHA-256: 00 01 FF..FF 00 DigestInfo prefix, digest.
  static constexpr std::array<std::uint8_t, 19> kDigestInfoPrefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                                     0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                                     0x01, 0x05, 0x00, 0x04, 0x20};
  ByteString expected;
  expected.reserve(k);
  expected.push_back(0x00);
  expected.push_back(0x01);
  // The fixed parts take 54 bytes (00 01, a 00 separator, 19 prefix bytes, 32 digest bytes), so a
  // 256-byte key gets 202 FF bytes; k is at least 256 here, so this cannot underflow.
  expected.insert(expected.end(), k - 54, 0xFF);
  expected.push_back(0x00);
  expected.insert(expected.end(), kDigestInfoPrefix.begin(), kDigestInfoPrefix.end());
  const ByteString digest = digest_bytes(data);
  expected.insert(expected.end(), digest.begin(), digest.end());

  // The whole message is compared without an early exit.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < k; ++i) difference |= static_cast<std::uint8_t>(expected[i] ^ recovered[i]);
  if (difference != 0) return std::unexpected(rejected(update_msg::kSigMismatch));
  return {};
}

}  // namespace zx
