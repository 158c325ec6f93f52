// The receiver's word rearrangement and mask, checked word by word and through the decoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "g7221/decoder.hpp"
#include "g7221/vendor_frame.hpp"
#include "test_data.hpp"

namespace zx::g7221 {
namespace {

// What the receiver does: the inverse of the unscrambling, written independently.
VendorFrame scramble(std::span<const std::uint8_t, kVendorFrameBytes> plain) {
  std::array<std::uint16_t, 20> w{};
  for (int k = 0; k < 20; ++k)
    w[k] = static_cast<std::uint16_t>(((plain[2 * k] << 8) | plain[2 * k + 1]) ^ 0x9645);
  // Undo the cycles last to first: (a, b, c) moved c to a, a to b and b to c.
  constexpr int cycles[4][3] = {{7, 13, 17}, {2, 6, 18}, {8, 3, 11}, {4, 16, 9}};
  for (const auto& c : cycles) {
    const std::uint16_t at_a = w[c[0]], at_b = w[c[1]], at_c = w[c[2]];
    w[c[2]] = at_a;
    w[c[0]] = at_b;
    w[c[1]] = at_c;
  }
  VendorFrame out{};
  for (int k = 0; k < 20; ++k) {
    out[2 * k] = static_cast<std::uint8_t>(w[k] & 0xFF);
    out[2 * k + 1] = static_cast<std::uint8_t>(w[k] >> 8);
  }
  return out;
}

std::uint16_t plain_word(const VendorFrame& plain, int k) {
  return static_cast<std::uint16_t>((plain[2 * k] << 8) | plain[2 * k + 1]);
}

TEST(VendorFrame, ZeroFrameUnmasksToTheMaskInEveryWord) {
  const VendorFrame zero{};
  const VendorFrame plain = unscramble_g7221_vendor_frame(zero);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(plain_word(plain, k), 0x9645) << k;
}

struct Move {
  int from;  // received word position
  int to;    // position in the bit stream
};

class WordMoves : public ::testing::TestWithParam<Move> {};

TEST_P(WordMoves, ReceivedWordLandsWhereTheCycleSends) {
  const Move move = GetParam();
  VendorFrame received{};
  received[2 * move.from] = 0x34;  // little-endian 0x1234
  received[2 * move.from + 1] = 0x12;
  const VendorFrame plain = unscramble_g7221_vendor_frame(received);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(plain_word(plain, k), k == move.to ? (0x1234 ^ 0x9645) : 0x9645) << "word " << k;
  }
}

// Cycles (4,16,9) (8,3,11) (2,6,18) (7,13,17): new w[a] = old w[c], new w[b] = old w[a], new w[c] = old w[b].
INSTANTIATE_TEST_SUITE_P(
    Cycles, WordMoves,
    ::testing::Values(Move{9, 4}, Move{4, 16}, Move{16, 9}, Move{11, 8}, Move{8, 3}, Move{3, 11}, Move{18, 2},
                      Move{2, 6}, Move{6, 18}, Move{17, 7}, Move{7, 13}, Move{13, 17}, Move{0, 0}, Move{1, 1},
                      Move{5, 5}, Move{10, 10}, Move{12, 12}, Move{14, 14}, Move{15, 15}, Move{19, 19}),
    [](const auto& info) {
      return "word" + std::to_string(info.param.from) + "_to" + std::to_string(info.param.to);
    });

TEST(VendorFrame, FirstWordStartingWithFiveOnesGivesRegionZeroPower24) {
  VendorFrame plain{};
  plain[0] = 0xF8;  // 11111 000...
  const VendorFrame received = scramble(plain);
  const VendorFrame back = unscramble_g7221_vendor_frame(received);
  ASSERT_EQ(back, plain);
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  const auto frame = parse_g7221_frame(back, seeds);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_EQ(frame->power[0], 24);
}

TEST(VendorFrame, ScrambledReferenceFramesDecodeLikeThePlainOnes) {
  const auto bits = testing::read_bytes(testing::vectors_dir() + "/g722_1_16000_generated.first125.pak");
  ASSERT_EQ(bits.size(), 125u * 40);
  G7221Decoder plain_decoder;
  G7221Decoder vendor_decoder;
  for (std::size_t f = 0; f < 125; ++f) {
    const std::span<const std::uint8_t, 40> plain(bits.data() + 40 * f, 40);
    const VendorFrame received = scramble(plain);
    const VendorFrame back = unscramble_g7221_vendor_frame(received);
    ASSERT_TRUE(std::equal(back.begin(), back.end(), plain.begin())) << "frame " << f;
    const auto want = decode_g7221_frame(plain_decoder, plain);
    const auto got = decode_g7221_vendor_frame(vendor_decoder, received);
    ASSERT_TRUE(want.has_value() && got.has_value());
    ASSERT_EQ(*got, *want) << "frame " << f;
  }
}

}  // namespace
}  // namespace zx::g7221
