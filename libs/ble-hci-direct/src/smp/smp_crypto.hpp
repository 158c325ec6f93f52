#pragma once

// The Security Manager's legacy functions. Every value is held least significant octet first, as SMP
// carries it.

#include <array>
#include <cstdint>

namespace zx {

using Block16 = std::array<std::uint8_t, 16>;
using Address6 = std::array<std::uint8_t, 6>;
using Pdu7 = std::array<std::uint8_t, 7>;

// The security function e: AES-128 of one block, inputs and result byte-reversed around the cipher.
Block16 aes128_encrypt(const Block16& key, const Block16& block);

// The confirm value function c1.
Block16 smp_c1(const Block16& k, const Block16& r, const Pdu7& preq, const Pdu7& pres, std::uint8_t iat,
               const Address6& ia, std::uint8_t rat, const Address6& ra);

// The STK: s1(tk, srand, mrand), bytes from `key_size` on set to zero.
Block16 smp_s1(const Block16& tk, const Block16& srand, const Block16& mrand, std::uint8_t key_size = 16);

}  // namespace zx
