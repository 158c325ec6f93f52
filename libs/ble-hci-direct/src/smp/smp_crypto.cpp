/*
 * Implements the legacy Security Manager functions on OpenSSL. e is one block of AES-128 in ECB
 * mode without padding, with key, input and output byte-reversed, because SMP holds values least
 * significant octet first while the cipher reads them most significant first. c1 and s1 build
 * their input blocks in that same order and pass them through e.
 */
#include "smp/smp_crypto.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace zx {

namespace {

Block16 reversed(const Block16& in) {
  Block16 out;
  std::ranges::reverse_copy(in, out.begin());
  return out;
}

Block16 xor16(const Block16& a, const Block16& b) {
  Block16 out;
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return out;
}

}  // namespace

Block16 aes128_encrypt(const Block16& key, const Block16& block) {
  const Block16 k = reversed(key);
  const Block16 in = reversed(block);
  Block16 out{};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int len = 0;
  // One block of ECB without padding cannot fail once the context exists; a failed allocation leaves
  // zeros, which no peer accepts as a confirm value.
  if (ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k.data(), nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1) {
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size()));
  }
  return reversed(out);
}

// p1 is iat, rat, then preq at octets 2..8 and pres at 9..15, so iat lands in the least
// significant octet. p2 is ra at octets 0..5 and ia at 6..11, with the rest zero. The result is
// e(k, e(k, r xor p1) xor p2).
Block16 smp_c1(const Block16& k, const Block16& r, const Pdu7& preq, const Pdu7& pres, std::uint8_t iat,
               const Address6& ia, std::uint8_t rat, const Address6& ra) {
  Block16 p1{};
  p1[0] = iat & 0x01;
  p1[1] = rat & 0x01;
  std::ranges::copy(preq, p1.begin() + 2);
  std::ranges::copy(pres, p1.begin() + 9);
  Block16 p2{};
  std::ranges::copy(ra, p2.begin());
  std::ranges::copy(ia, p2.begin() + 6);
  return aes128_encrypt(k, xor16(aes128_encrypt(k, xor16(r, p1)), p2));
}

// Octets 0..7 take the low half of mrand and octets 8..15 the low half of srand. With key_size 7,
// octets 7..15 of the result are zeroed; a key_size of 16 or more zeroes nothing.
Block16 smp_s1(const Block16& tk, const Block16& srand, const Block16& mrand, std::uint8_t key_size) {
  Block16 r{};
  std::copy_n(mrand.begin(), 8, r.begin());
  std::copy_n(srand.begin(), 8, r.begin() + 8);
  Block16 stk = aes128_encrypt(tk, r);
  for (std::size_t i = key_size; i < 16; ++i) stk[i] = 0;
  return stk;
}

}  // namespace zx
