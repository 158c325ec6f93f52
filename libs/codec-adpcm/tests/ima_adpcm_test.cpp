/*
 * Checks the decoder on small worked cases: nibble order, empty input, the start-index limit,
 * predictor clamping at both ends and the index floor at zero. It also checks that the state
 * returned by one payload continues the next exactly as one decode would, in both the returning
 * and the appending form.
 */
#include "adpcm/ima_adpcm.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zx::adpcm {
namespace {

using Samples = std::vector<std::int16_t>;

// A payload decoded from predictor 0 and index 0, with the samples it must give.
struct NibbleCase {
  const char* name;
  std::vector<std::uint8_t> payload;
  bool high_nibble_first;
  Samples expected;
};

TEST(ImaAdpcm, NibbleOrderFollowsTheFlag) {
  // From (0, 0): code 1 gives 0 + 7/8 + 7/4 = 1, code 2 then adds 3 -> [1, 4]; in the other order
  // code 2 gives 3 and code 1 adds 1 -> [3, 4].
  const NibbleCase cases[] = {
      {"high first", {0x12}, true, {1, 4}},
      {"low first", {0x12}, false, {3, 4}},
      {"sign bit, high first", {0x80}, true, {0, 0}},
      {"largest code, high first", {0x70}, true, {11, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_ima_adpcm(c.payload, 0, 0, c.high_nibble_first).samples, c.expected);
  }
}

TEST(ImaAdpcm, EmptyPayloadKeepsStateButLimitsIndex) {
  // With no bytes only the index limit applies: 40 passes through, 200 becomes 88, and the
  // predictors come back unchanged.
  const auto kept = decode_ima_adpcm({}, -1234, 40, true);
  EXPECT_TRUE(kept.samples.empty());
  EXPECT_EQ(kept.predictor, -1234);
  EXPECT_EQ(kept.step_index, 40);
  const auto limited = decode_ima_adpcm({}, 5, 200, false);
  EXPECT_EQ(limited.predictor, 5);
  EXPECT_EQ(limited.step_index, 88);
}

TEST(ImaAdpcm, IndexAbove88StartsAtTheLargestStep) {
  // Step 32767 with code 1: 32767/8 + 32767/4 = 4095 + 8191.
  const std::vector<std::uint8_t> payload = {0x10};
  // Indexes 200 and 88 give the same samples and end index, so the limit is applied before the
  // first lookup.
  const auto from_200 = decode_ima_adpcm(payload, 0, 200, true);
  const auto from_88 = decode_ima_adpcm(payload, 0, 88, true);
  EXPECT_EQ(from_200.samples, from_88.samples);
  EXPECT_EQ(from_200.samples.front(), 4095 + 8191);
  EXPECT_EQ(from_200.step_index, from_88.step_index);
}

TEST(ImaAdpcm, PredictorClampsAtBothEnds) {
  // 0x77 is code 7 twice, the largest positive difference, so every sample stays clamped at 32767.
  // The test expects the index to reach 88 after these 64 codes.
  const std::vector<std::uint8_t> up(32, 0x77);
  const auto high = decode_ima_adpcm(up, 32767, 0, true);
  for (const auto s : high.samples) ASSERT_EQ(s, 32767);
  EXPECT_EQ(high.predictor, 32767);
  EXPECT_EQ(high.step_index, 88);

  // 0xFF is code 15 twice, the largest negative difference, so from -32768 every sample stays
  // clamped there.
  const std::vector<std::uint8_t> down(32, 0xFF);
  const auto low = decode_ima_adpcm(down, -32768, 88, false);
  for (const auto s : low.samples) ASSERT_EQ(s, -32768);
  EXPECT_EQ(low.predictor, -32768);
}

TEST(ImaAdpcm, IndexStaysAtZeroOnSmallCodes) {
  // Sixteen zero codes from index 0; the clamp keeps the index from going below 0.
  const std::vector<std::uint8_t> payload(8, 0x00);
  EXPECT_EQ(decode_ima_adpcm(payload, 0, 0, true).step_index, 0);
}

TEST(ImaAdpcm, SplitPayloadsContinueFromReturnedState) {
  std::vector<std::uint8_t> payload;
  // 100 varied bytes, split at 33 so the break falls inside the stream and the second part starts
  // from carried state.
  for (int i = 0; i < 100; ++i) payload.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  const auto whole = decode_ima_adpcm(payload, 100, 10, false);
  const std::span<const std::uint8_t> all(payload);
  const auto first = decode_ima_adpcm(all.first(33), 100, 10, false);
  const auto second = decode_ima_adpcm(all.subspan(33), first.predictor, first.step_index, false);
  Samples joined = first.samples;
  joined.insert(joined.end(), second.samples.begin(), second.samples.end());
  EXPECT_EQ(joined, whole.samples);
  EXPECT_EQ(second.predictor, whole.predictor);
  EXPECT_EQ(second.step_index, whole.step_index);

  // The in-place form gives the same and appends.
  std::int16_t predictor = 100;
  std::uint8_t index = 10;
  // The leading 7 shows that the appending form adds after existing samples instead of replacing
  // them.
  Samples out = {7};
  decode_ima_adpcm_into(payload, predictor, index, false, out);
  ASSERT_EQ(out.size(), 1 + whole.samples.size());
  EXPECT_EQ(Samples(out.begin() + 1, out.end()), whole.samples);
  EXPECT_EQ(predictor, whole.predictor);
  EXPECT_EQ(index, whole.step_index);
}

}  // namespace
}  // namespace zx::adpcm
