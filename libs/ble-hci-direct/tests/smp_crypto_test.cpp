/*
 * Checks the LE legacy pairing functions c1 and s1 against the Core specification's sample data,
 * and AES-128 against the openssl command line on random blocks. Blocks and PDUs are held least
 * significant octet first, so printed samples are reversed on the way in and the tool's output on
 * the way back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "smp/smp_crypto.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

// Written most significant octet first, as the Core specification prints its sample data.
Block16 msb_first(std::array<std::uint8_t, 16> printed) {
  // printed[0] lands in out[15].
  Block16 out;
  std::ranges::reverse_copy(printed, out.begin());
  return out;
}

TEST(SmpCrypto, C1ReproducesTheCoreSpecificationSample) {
  const Block16 r = msb_first(
      {0x57, 0x83, 0xD5, 0x21, 0x56, 0xAD, 0x6F, 0x0E, 0x63, 0x88, 0x27, 0x4E, 0xC6, 0x70, 0x2E, 0xE0});
  // preq 07071000000101 and pres 05000800000302 as printed; on the wire the opcode comes first.
  const Pdu7 preq{0x01, 0x01, 0x00, 0x00, 0x10, 0x07, 0x07};
  const Pdu7 pres{0x02, 0x03, 0x00, 0x00, 0x08, 0x00, 0x05};
  // Addresses are also held least significant octet first. In the call below, the initiator's
  // address type is 1 and the responder's is 0.
  const Address6 ia{0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1};
  const Address6 ra{0xB6, 0xB5, 0xB4, 0xB3, 0xB2, 0xB1};
  // The all-zero TK is the Just Works key.
  EXPECT_EQ(smp_c1(Block16{}, r, preq, pres, 1, ia, 0, ra),
            msb_first({0x1E, 0x1E, 0x3F, 0xEF, 0x87, 0x89, 0x88, 0xEA, 0xD2, 0xA7, 0x4D, 0xC5, 0xBE, 0xF1,
                       0x3B, 0x86}));
}

TEST(SmpCrypto, S1ReproducesTheCoreSpecificationSampleAndMasksTheKeySize) {
  const Block16 srand = msb_first(
      {0x00, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  const Block16 mrand = msb_first(
      {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00});
  const Block16 stk = msb_first(
      {0x9A, 0x1F, 0xE1, 0xF0, 0xE8, 0xB0, 0xF4, 0x9B, 0x5B, 0x42, 0x16, 0xAE, 0x79, 0x6D, 0xA0, 0x62});
  EXPECT_EQ(smp_s1(Block16{}, srand, mrand), stk);
  Block16 short_key = stk;
  // Key size 7 keeps octets 0 to 6 and zeroes the nine most significant octets.
  std::fill(short_key.begin() + 7, short_key.end(), 0);
  EXPECT_EQ(smp_s1(Block16{}, srand, mrand, 7), short_key);
}

TEST(SmpCrypto, EAgreesWithTheOpensslCommandOnRandomBlocks) {
  testing::ScratchDir dir;
  // A fixed seed makes the four rounds repeat from run to run.
  std::mt19937 random(7);
  for (int round = 0; round < 4; ++round) {
    Block16 key;
    Block16 block;
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    const auto in = dir.path() / "in.bin";
    const auto out = dir.path() / "out.bin";
    {
      // The tool takes both most significant octet first.
      std::ofstream f(in, std::ios::binary);
      for (int i = 15; i >= 0; --i) f.put(static_cast<char>(block[static_cast<std::size_t>(i)]));
    }
    std::string key_hex;
    for (int i = 15; i >= 0; --i) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", key[static_cast<std::size_t>(i)]);
      key_hex += two;
    }
    const std::string command =
        "openssl enc -aes-128-ecb -nopad -K " + key_hex + " -in " + in.string() + " -out " + out.string();
    // A zero return needs a working openssl command; otherwise the test fails here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    Block16 expected;
    // The tool's output is read back reversed into the stored order.
    for (int i = 15; i >= 0; --i) expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f.get());
    EXPECT_EQ(aes128_encrypt(key, block), expected);
  }
}

}  // namespace
}  // namespace zx
