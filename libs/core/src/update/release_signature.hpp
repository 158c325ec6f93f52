#pragma once

// Verification of the publisher's RSASSA-PKCS1-v1_5 / SHA-256 signature over a release's signed data,
// with our own PEM, Base64 and DER readers and a small unsigned big-integer type. Only the digest comes
// from the crypto library.

#include "update/update_value_rules.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zx {

using ByteString = std::vector<std::uint8_t>;

// Unsigned integer of any size: 32-bit limbs, least significant first, no zero limbs at the top
// (zero is the empty sequence).
struct BigNat {
  std::vector<std::uint32_t> limbs;
  bool operator==(const BigNat&) const = default;
};

BigNat bignat_from_be_bytes(std::span<const std::uint8_t> bytes);
// Exactly `length` bytes, most significant first, zero-padded in front; the value must fit.
ByteString bignat_to_be_bytes(const BigNat& value, std::size_t length);
BigNat bignat_mul(const BigNat& a, const BigNat& b);
// a mod m by bit-serial shift and subtract; m must not be zero.
BigNat bignat_rem(const BigNat& a, const BigNat& m);
// s^e mod n, right to left; n must not be zero.
BigNat bignat_mod_pow(const BigNat& s, const BigNat& e, const BigNat& n);

struct DerElement {
  std::span<const std::uint8_t> content;
  std::span<const std::uint8_t> rest;
};

// One DER element with the expected tag at the start of `data`: its content and what follows it.
UpdateResult<DerElement> read_der_element(std::span<const std::uint8_t> data, std::uint8_t tag);

ByteString strip_leading_zero_bytes(std::span<const std::uint8_t> bytes);

struct RsaPublicKey {
  ByteString modulus;   // big-endian, no leading zeros
  ByteString exponent;  // big-endian, no leading zeros
};

// Reads a "PUBLIC KEY" PEM block holding an RSA SubjectPublicKeyInfo.
UpdateResult<RsaPublicKey> parse_public_key_pem(std::string_view pem);

// Nothing when `signature` is the key's signature over `data`; else SignatureRejected with the reason.
UpdateResult<void> verify_release_signature(std::string_view data, std::string_view signature,
                                            std::string_view public_key_pem);

}  // namespace zx
