/*
 * Unit tests for decode_msbc_frame built on frames from make_frame. Each error kind must be
 * reported without touching the synthesis history, and reference-encoder frames must decode to
 * stored reference PCM. The loudest scale factors must clip, history must carry from frame to
 * frame and be forgotten by reset, and bytes past 57 must not change the result.
 */
#include "msbc/msbc_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "msbc_test_frames.hpp"

namespace zx::msbc {
namespace {

using test::make_frame;
using Pcm = std::array<std::int16_t, kMsbcSamplesPerFrame>;

// Each state is first decoded into with another frame so that its history is not all zero; a
// failing decode must then leave both the array and the offset exactly as they were.
TEST(MsbcFrame, RejectsBadFramesAndLeavesHistoryAlone) {
  struct Case {
    const char* name;
    std::size_t byte;  // byte to change, or size to cut to for the truncated case
    std::uint8_t value;
    FrameError error;
  };
  // Byte 5 lies after the CRC byte but is covered by the CRC, so changing it surfaces as kBadCrc
  // rather than as a decoding difference.
  const Case cases[] = {
      {"SBC sync word instead of mSBC", 0, 0x9C, FrameError::kBadSync},
      {"first reserved byte set", 1, 0x01, FrameError::kBadReserved},
      {"second reserved byte set", 2, 0x80, FrameError::kBadReserved},
      {"CRC off by one", 3, 0x00, FrameError::kBadCrc},
      {"scale factor changed after the CRC", 5, 0x11, FrameError::kBadCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = make_frame(1);
    // For the CRC case the value field is unused: the stored CRC is bumped by one, wrapping at
    // 255, so it can never match.
    frame[c.byte] = c.byte == 3 ? static_cast<std::uint8_t>(frame[3] + 1) : c.value;
    SbcSynthesisState state;
    Pcm warm{};
    ASSERT_TRUE(decode_msbc_frame(make_frame(2), state, warm));
    const SbcSynthesisState before = state;
    Pcm out{};
    const auto result = decode_msbc_frame(frame, state, out);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error) << frame_error_name(result.error());
    EXPECT_EQ(state.v, before.v);
    EXPECT_EQ(state.offset, before.offset);
  }
}

TEST(MsbcFrame, TruncatedFramesAreRejected) {
  const auto frame = make_frame(3);
  SbcSynthesisState state;
  Pcm out{};
  // Every prefix shorter than a full frame must fail as kTruncated; here the prefixes are 0, 1, 8
  // and 56 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8}, kMsbcFrameBytes - 1}) {
    const auto result = decode_msbc_frame(std::span(frame).first(size), state, out);
    ASSERT_FALSE(result) << size;
    EXPECT_EQ(result.error(), FrameError::kTruncated);
  }
}

// The first two frames the reference encoder wrote for a spoken sentence that starts quietly
// (espeak-ng -w s.wav '...'; sox s.wav -r 16000 -c 1 -b 16 -e signed-integer s.au; sbcenc -m s.au),
// and what the reference decoder (sbcdec -m) made of them.
constexpr std::uint8_t kReferenceFrames[2][kMsbcFrameBytes] = {
    {0xAD, 0x00, 0x00, 0xC5, 0x00, 0x00, 0x00, 0x00, 0x77, 0x6D, 0xB6, 0xDD, 0xDB, 0x6D, 0xB7,
     0x76, 0xDB, 0x6D, 0xDD, 0xB6, 0xDB, 0x77, 0x6D, 0xB6, 0xDD, 0xDB, 0x6D, 0xB7, 0x76, 0xDB,
     0x6D, 0xE1, 0xC4, 0xDB, 0x77, 0x6D, 0xB6, 0xDD, 0xDB, 0x6D, 0xB7, 0x76, 0xDB, 0x6D, 0xDD,
     0xB6, 0xDB, 0x67, 0x8D, 0xA7, 0x1D, 0xDB, 0x6D, 0xB7, 0x76, 0xDB, 0x6C},
    {0xAD, 0x00, 0x00, 0x61, 0x65, 0x55, 0x55, 0x44, 0x7D, 0xB6, 0xDB, 0x5F, 0x6D, 0xB6, 0xD7,
     0xDB, 0x6D, 0xB5, 0xF6, 0xDB, 0x6D, 0x7D, 0xB6, 0xDB, 0x5F, 0x6D, 0xB6, 0xD7, 0xDB, 0x6D,
     0xB5, 0xF6, 0xDB, 0x6D, 0x7D, 0xB6, 0xDB, 0x5F, 0x6D, 0xB6, 0xD7, 0xDB, 0x6D, 0xB5, 0xF6,
     0xDB, 0x6D, 0x8D, 0xB6, 0xDB, 0x63, 0x2E, 0x6A, 0x8E, 0xF1, 0xC4, 0x58},
};
// Both frames' output back to back, 240 samples; frame n is compared with entries n*120 through
// n*120+119.
constexpr std::int16_t kReferencePcm[2 * kMsbcSamplesPerFrame] = {
    0,  0,  0,  0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0, -1, 0,  0, 0,  0,  0,  0,  0,  -1, -1, 0,  0,  0,  0, 0,  0, -1, 0,  0,  0,
    0,  0,  -1, 0,  -1, -1, 0, 0,  0,  0, 1,  0,  -2, 0,  1,  0,  0,  1,  1,  0,  0, 0,  0, -1, -1, -1, -1,
    0,  0,  -1, 0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  -1, 0,  -1, 0,  -1, -1, 0,  0, 0,  0, 0,  0,  1,  0,
    0,  1,  -3, 1,  0,  0,  0, 0,  -2, 0, -1, -1, 0,  0,  -1, 0,  0,  0,  -1, 0,  0, 0,  0, 0,  -1, 0,  -1,
    -1, 0,  0,  0,  0,  0,  0, -1, 0,  0, 0,  0,  0,  -1, 0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0, 0,  0,  0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 0,  0, 0,  0,  0,  0,
    0,  -1, -1, -1, 0,  0,  0, 0,  0,  0, 0,  0,  0,  0,  0,  -1, 0,  0,  -2, -1, 0, -1, 0, -1,
};

// One state runs through both frames, so the second frame's expected samples include the history
// left by the first.
TEST(MsbcFrame, ReferenceEncoderFramesDecodeToReferencePcm) {
  SbcSynthesisState state;
  for (std::size_t n = 0; n < 2; ++n) {
    Pcm out{};
    ASSERT_TRUE(decode_msbc_frame(kReferenceFrames[n], state, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), kReferencePcm + n * kMsbcSamplesPerFrame))
        << "frame " << n;
  }
}

TEST(MsbcFrame, LargestScaleFactorsStayInBudgetAndClip) {
  // Scale factor 15 everywhere: the loudest frame there is; its sample bits still fit and the output
  // is clipped to 16 bits rather than wrapping.
  const auto frame = make_frame(5, {0xFF, 0xFF, 0xFF, 0xFF});
  SbcSynthesisState state;
  Pcm out{};
  // The frame is decoded four times into one state, so the checked output from the last call also
  // includes the history built by the earlier loud frames.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(decode_msbc_frame(frame, state, out));
  int extremes = 0;
  // Counts samples pinned at either int16 limit; at least one must be.
  for (const auto s : out) extremes += (s == 32767 || s == -32768) ? 1 : 0;
  EXPECT_GT(extremes, 0);
}

TEST(MsbcFrame, HistoryCarriesOverAndResetForgetsIt) {
  const auto first = make_frame(6);
  const auto second = make_frame(7);
  SbcSynthesisState fresh;
  Pcm alone{};
  // Output of the second frame decoded from an all-zero history.
  ASSERT_TRUE(decode_msbc_frame(second, fresh, alone));

  SbcSynthesisState running;
  Pcm out{};
  ASSERT_TRUE(decode_msbc_frame(first, running, out));
  ASSERT_TRUE(decode_msbc_frame(second, running, out));
  // The same frame decoded after another one must come out different, which shows the history is
  // used.
  EXPECT_NE(out, alone);

  running.reset();
  // After reset the same frame must give exactly the all-zero-history output again.
  ASSERT_TRUE(decode_msbc_frame(second, running, out));
  EXPECT_EQ(out, alone);
}

TEST(MsbcFrame, BytesAfterTheFrameAreIgnored) {
  auto frame = make_frame(8);
  // Separate states so both decodes start from the same empty history and differ only in the
  // trailing bytes.
  SbcSynthesisState a;
  SbcSynthesisState b;
  Pcm plain{};
  Pcm padded{};
  ASSERT_TRUE(decode_msbc_frame(frame, a, plain));
  frame.insert(frame.end(), {0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(decode_msbc_frame(frame, b, padded));
  EXPECT_EQ(plain, padded);
}

}  // namespace
}  // namespace zx::msbc
