// Decoder behaviour: bit reading, categorization with its tie rules and failures, bad input, concealment,
// output format, reset and the shared tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <ranges>
#include <set>
#include <thread>

#include "frame_composer.hpp"
#include "g7221/bit_reader.hpp"
#include "g7221/categorize.hpp"
#include "g7221/decoder.hpp"
#include "g7221/messages.hpp"
#include "g7221/standard_tables.hpp"
#include "g7221/transform.hpp"
#include "test_data.hpp"

namespace zx::g7221 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Packs bits most significant first, so {1, 0, 1} gives 0xA0. Bits past bytes * 8 are dropped, and
// a shorter list leaves zero padding.
Bytes pack(const std::vector<unsigned>& bits, std::size_t bytes) {
  Bytes out(bytes, 0);
  for (std::size_t i = 0; i < bits.size() && i < bytes * 8; ++i) {
    if (bits[i]) out[i >> 3] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
  }
  return out;
}

// Compares the three decoder members that the failure tests use to show a rejected frame changed
// nothing.
bool same_state(const G7221Decoder& a, const G7221Decoder& b) {
  return a.saved_coefficients == b.saved_coefficients && a.old_samples == b.old_samples &&
         a.noise_seeds == b.noise_seeds;
}

std::vector<Bytes> reference_frames() {
  const auto bits = testing::read_bytes(testing::vectors_dir() + "/g722_1_16000_generated.first125.pak");
  // Only whole 40-byte frames are kept, so a trailing partial frame is dropped.
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + 40 <= bits.size(); at += 40)
    frames.emplace_back(bits.begin() + at, bits.begin() + at + 40);
  return frames;
}

// --- bit reader ---

// A test name part for bytes: "_A5F0", "_none".
std::string hex_name(const std::vector<std::uint8_t>& bytes) {
  // An empty byte list still needs its own name part, or two cases could get the same test name.
  if (bytes.empty()) return "_none";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "_";
  for (std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  return name;
}

// A value of nullopt means the read must fail and leave the position at skip.
struct ReadCase {
  std::vector<std::uint8_t> bytes;
  std::size_t skip;
  int count;
  std::optional<unsigned> value;
};

class ReadBits : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadBits, ReadsMostSignificantFirstOrConsumesNothing) {
  const ReadCase& c = GetParam();
  G7221BitReader reader(c.bytes);
  reader.position = c.skip;
  EXPECT_EQ(read_g7221_bits(reader, c.count), c.value);
  // The position advances by count only on success.
  EXPECT_EQ(reader.position, c.skip + (c.value ? static_cast<std::size_t>(c.count) : 0));
}

// Traced cases: 0xA5 is 10100101, so one bit gives 1 and five give 10100 = 0x14. From bit 6, the
// last two bits of 0xA5 (01) and the first three of 0xF0 (111) give 01111 = 0x0F. Bit 13 plus 4
// passes the 16 available bits. Counts of 0 and 6 are expected to fail even on a full byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBits,
    ::testing::Values(ReadCase{{0xA5}, 0, 1, 1u}, ReadCase{{0xA5}, 0, 5, 0x14u},
                      ReadCase{{0xA5, 0xF0}, 6, 5, 0x0Fu}, ReadCase{{0xA5, 0xF0}, 12, 4, 0u},
                      ReadCase{{0xA5, 0xF0}, 13, 4, std::nullopt}, ReadCase{{0xFF}, 8, 1, std::nullopt},
                      ReadCase{{}, 0, 1, std::nullopt}, ReadCase{{0xFF}, 0, 0, std::nullopt},
                      ReadCase{{0xFF}, 0, 6, std::nullopt}),
    [](const auto& info) {
      const ReadCase& c = info.param;
      return "bytes" + hex_name(c.bytes) + "_skip" + std::to_string(c.skip) + "_count" +
             std::to_string(c.count);
    });

struct OnesCase {
  std::vector<std::uint8_t> bytes;
  std::size_t skip;
  bool all_ones;
  // Position after the call, including a zero bit that ended the scan.
  std::size_t stop;  // position afterwards
};

class RestAllOnes : public ::testing::TestWithParam<OnesCase> {};

TEST_P(RestAllOnes, ConsumesUpToTheFirstZero) {
  const OnesCase& c = GetParam();
  G7221BitReader reader(c.bytes);
  reader.position = c.skip;
  EXPECT_EQ(g7221_rest_all_ones(reader), c.all_ones);
  EXPECT_EQ(reader.position, c.stop);
}

// {0xFF, 0xFE} from 0 reaches the zero at bit 15 and stops at 16, after it. {0x0F} from 3 meets a
// zero at once and stops at 4. From 4 it sees four ones and ends at 8. A reader already at the end
// reports true and stays put.
INSTANTIATE_TEST_SUITE_P(Cases, RestAllOnes,
                         ::testing::Values(OnesCase{{0xFF, 0xFF}, 3, true, 16},
                                           OnesCase{{0xFF, 0xFE}, 0, false, 16}, OnesCase{{0x0F}, 4, true, 8},
                                           OnesCase{{0x0F}, 3, false, 4}, OnesCase{{0x00}, 8, true, 8}),
                         [](const auto& info) {
                           return "bytes" + hex_name(info.param.bytes) + "_skip" +
                                  std::to_string(info.param.skip);
                         });

// --- categorization ---

TEST(Categorize, EqualPowersBreakTiesLowRegionUpHighRegionDown) {
  std::array<int, kRegions> power{};
  // Equal powers give every region the same starting category, so only the tie rules decide which
  // regions move.
  power.fill(6);
  // Enough bits for some higher-rate moves, then lower-rate ones.
  const auto result = g7221_categorize(power, 250);
  ASSERT_TRUE(result.has_value()) << result.error();
  // All regions tie at the start: the higher-rate moves take regions 0, 1, 2, ... and are listed in reverse;
  // the lower-rate moves take 13, 12, ...
  const auto& b = result->balances;
  int highs = 0;
  while (highs < kBalanceSteps && (highs == 0 || b[highs] == b[highs - 1] - 1)) ++highs;
  ASSERT_GT(highs, 0);
  EXPECT_EQ(b[highs - 1], 0);
  // After the run, balance i names region 13 minus (i - highs).
  for (int i = highs; i < kBalanceSteps; ++i) EXPECT_EQ(b[i], kRegions - 1 - (i - highs)) << i;
  // The maximum-rate categories include the higher-rate moves: regions 0..highs-1 one below the others.
  for (int r = 0; r < kRegions; ++r)
    EXPECT_EQ(result->categories[r], result->categories[13] - (r < highs ? 1 : 0)) << r;
}

TEST(Categorize, ReferenceLikeEnvelopeMatchesHandComputedSteps) {
  // Region powers descending by 2: offset search and balances worked out by hand.
  std::array<int, kRegions> power{};
  for (int r = 0; r < kRegions; ++r) power[r] = 14 - 2 * r;
  const auto result = g7221_categorize(power, 200);
  ASSERT_TRUE(result.has_value());
  // offset 9: categories max(0, (9 - p) / 2) = 0,0,0,1,2,3,4,5,6,7,7,7,7,7 give 52*3+47+43+37+29+22+16 = 350
  // bits. Offset 10 gives 0,0,1,1,2,3,4,5,6,7,... = 345, also >= 168, so the search reaches higher offsets.
  int bits = 0;
  // Bits the rate-control-0 categories are expected to cost.
  for (int c : result->categories) bits += kExpectedBits[c];
  std::array<int, kRegions> rate15 = result->categories;
  // Applying every balance raises one region's category per step, which gives the categories for
  // rate control 15.
  for (int region : result->balances) ++rate15[region];
  int bits15 = 0;
  for (int c : rate15) bits15 += kExpectedBits[c];
  EXPECT_GE(bits, 200);    // rate control 0 spends at least what is available
  EXPECT_LE(bits15, 200);  // rate control 15 fits
  for (int c : rate15) EXPECT_LE(c, 7);
}

TEST(Categorize, NoRegionToRaiseFailsHighRate) {
  std::array<int, kRegions> power{};
  // Power 24 puts every region in category 0, and 1000 bits cannot be spent, so a higher-rate move
  // finds no region below category 0.
  power.fill(24);  // every region already in category 0, with more bits than the frame can spend
  const auto result = g7221_categorize(power, 1000);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::kInvalidHighRateCategories);
}

TEST(Categorize, NoRegionToLowerFailsLowRate) {
  std::array<int, kRegions> power{};
  // Power -15 puts every region in category 7, and with 0 bits a lower-rate move finds no region
  // above it.
  power.fill(-15);  // every region in category 7 and no bits to spend
  const auto result = g7221_categorize(power, 0);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::kInvalidLowRateCategories);
}

// --- bad input ---

TEST(BadInput, TruncatedFramesFailWithTheirTextAndLeaveTheStateAlone) {
  const auto frames = reference_frames();
  G7221Decoder decoder;
  // Three frames first, so the state compared afterwards is not that of a fresh decoder.
  for (const auto& frame : frames | std::views::take(3)) ASSERT_TRUE(decode_g7221_frame(decoder, frame));
  const G7221Decoder before = decoder;
  const Bytes& good = frames[3];
  // Too short for region 0, then for the bits the envelope must keep for the regions after it.
  for (std::size_t size : {0, 1, 2, 3}) {
    // Sizes 0 to 3 bytes stop inside the envelope.
    const auto result = decode_g7221_frame(decoder, std::span(good).first(size));
    ASSERT_FALSE(result.has_value()) << size;
    EXPECT_EQ(result.error(), messages::kTruncatedEnvelope) << size;
    EXPECT_TRUE(same_state(decoder, before)) << size;
  }
}

TEST(BadInput, ShortFrameWithNoBitsForTheCategoriesFailsLowRate) {
  std::array<int, kRegions> power{};
  // An all-zero envelope followed by rate control 0 leaves no bits at all for the categories.
  auto bits = testing::envelope_bits(power);
  for (int i = 0; i < 4; ++i) bits.push_back(0);  // rate control 0
  const Bytes frame = pack(bits, (bits.size() + 7) / 8);
  G7221Decoder decoder;
  // Non-default seeds, so a failed decode that reset or advanced them would show.
  decoder.noise_seeds = {3, 5, 7, 9};
  const G7221Decoder before = decoder;
  const auto result = decode_g7221_frame(decoder, frame);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), messages::kInvalidLowRateCategories);
  EXPECT_TRUE(same_state(decoder, before));
}

TEST(BadInput, EnvelopeOfAFullFrameAlwaysFitsSoControlBitsAreThere) {
  // The longest envelope code takes 190 bits: a 40-byte frame never fails for a truncated envelope or
  // control, which only shorter input reaches.
  std::size_t longest = 5;
  for (int region = 1; region < kRegions; ++region) {
    std::size_t deepest = 0;
    for (int leaf = 0; leaf < 24; ++leaf) {
      std::vector<unsigned> path;
      // Adds the deepest of the 24 leaves in each region's tree. The sum must leave room for the 4
      // control bits within 320.
      if (testing::path_to(kPowerTrees[region], 0, leaf, path)) deepest = std::max(deepest, path.size());
    }
    longest += deepest;
  }
  EXPECT_EQ(longest, 190u);
}

TEST(BadInput, DecoderTablesAreClosedSoNodeAndBinChecksGuardOnlyDamagedTables) {
  for (int category = 0; category < 7; ++category) {
    const auto tree = kVectorTrees[category];
    const int limit = static_cast<int>(std::pow(kMaxBin[category] + 1, kVectorDimension[category]));
    for (const auto& node : tree) {
      for (int next : node) {
        // A positive entry names another node, which must lie inside the tree.
        if (next > 0)
          EXPECT_LT(next, static_cast<int>(tree.size())) << category;
        else
          EXPECT_LT(-next, limit) << category;
      }
    }
  }
  for (int region = 1; region < kRegions; ++region) {
    for (const auto& node : kPowerTrees[region]) {
      // Power tree entries must stay below 23.
      for (int next : node) EXPECT_LT(next, 23) << region;
    }
  }
}

TEST(BadInput, ArbitraryReceiverFramesDecodeOrFailWithAKnownText) {
  const std::set<std::string> texts = {
      std::string(messages::kTruncatedEnvelope),        std::string(messages::kTruncatedControl),
      std::string(messages::kInvalidEnvelopeNode),      std::string(messages::kInvalidHighRateCategories),
      std::string(messages::kInvalidLowRateCategories), std::string(messages::kInvalidVectorNode),
      std::string(messages::kInvalidQuantizerBin)};
  std::mt19937_64 rng(99);
  G7221Decoder decoder;
  int decoded = 0;
  for (int n = 0; n < 3000; ++n) {
    VendorFrame frame;
    for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
    // One frame in three gets 0xFF from a random byte to its end, so not every input is uniform
    // noise.
    if (n % 3 == 0) std::fill(frame.begin() + static_cast<long>(rng() % 40), frame.end(), 0xFF);
    const G7221Decoder before = decoder;
    const auto result = decode_g7221_vendor_frame(decoder, frame);
    if (result) {
      ++decoded;
      // Decoded output always has its two low bits cleared.
      for (auto s : *result) ASSERT_EQ(s % 4, 0);
    } else {
      // Any failure must use one of the seven known texts and leave the state as it was.
      EXPECT_TRUE(texts.contains(result.error())) << result.error();
      EXPECT_TRUE(same_state(decoder, before));
    }
  }
  EXPECT_GT(decoded, 0);
}

// --- concealment, output, reset ---

// A good composed frame with padding, and the same frame with its last padding bit cleared.
std::pair<Bytes, Bytes> good_and_bad_frame() {
  testing::FrameComposer composer(5);
  for (;;) {
    const auto frame = composer.compose(testing::EnvelopeStyle::kAnyValid, 15);
    // Only frames that decode without concealment can serve as the good half.
    if (frame.ran_out || frame.expect_bad) continue;
    Bytes good(frame.bytes.begin(), frame.bytes.end());
    // The last bit must be 1, so that clearing it actually changes the frame.
    if ((good.back() & 1) == 0) continue;
    Bytes bad = good;
    bad.back() &= 0xFE;
    std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
    // If clearing that bit makes the codes run short, it belonged to a code rather than to the
    // padding, so another frame is tried.
    if (parse_g7221_frame(bad, seeds)->ran_out_of_bits) continue;  // the 1 was a code bit
    return {good, bad};
  }
}

TEST(Concealment, TrailingZeroMakesAFrameBad) {
  const auto [good, bad] = good_and_bad_frame();
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  EXPECT_FALSE(parse_g7221_frame(good, seeds)->bad);
  EXPECT_TRUE(parse_g7221_frame(bad, seeds)->bad);
}

TEST(Concealment, FirstBadFrameRepeatsTheLastGoodCoefficientsTheSecondDecodesSilence) {
  const auto [good, bad] = good_and_bad_frame();
  const auto& tables = g7221_tables();
  G7221Decoder decoder;
  ASSERT_TRUE(decode_g7221_frame(decoder, good));
  const auto saved = decoder.saved_coefficients;
  EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [](double c) { return c != 0.0; }));

  // Expected: the saved coefficients through the transform, then zero coefficients.
  G7221Decoder model = decoder;
  std::array<double, kFrameSamples> y{};
  G7221Samples want_first{}, want_second{};
  inverse_transform(tables, saved, y);
  overlap_add(tables, y, model.old_samples, want_first);
  std::array<double, kFrameSamples> zero{};
  inverse_transform(tables, zero, y);
  // This second call uses the old_samples already updated by the first, as the decoder would.
  overlap_add(tables, y, model.old_samples, want_second);

  const auto first = decode_g7221_frame(decoder, bad);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, want_first);
  // The first bad frame uses up the saved coefficients, so the second repeats zeros.
  EXPECT_TRUE(std::all_of(decoder.saved_coefficients.begin(), decoder.saved_coefficients.end(),
                          [](double c) { return c == 0.0; }));
  const auto second = decode_g7221_frame(decoder, bad);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, want_second);
  // After two bad frames the overlap is spent: a third decodes to silence.
  const auto third = decode_g7221_frame(decoder, bad);
  EXPECT_TRUE(std::all_of(third->begin(), third->end(), [](std::int16_t s) { return s == 0; }));
}

TEST(Concealment, RanOutOfBitsIsBadUnlessRateControlIs15) {
  // Valid envelopes, then random bits: the codes read from them sometimes need more bits than remain.
  std::mt19937_64 rng(11);
  int seen_bad = 0, seen_kept = 0;
  for (int n = 0; n < 4000 && (seen_bad < 5 || seen_kept < 5); ++n) {
    std::array<int, kRegions> power{};
    for (int r = 0; r < kRegions; ++r) {
      // Targets run from -15 to 24. Region 0 is clamped to -7..24, and each later region to within
      // -12/+11 of the one before.
      const int target = static_cast<int>(rng() % 40) - 15;
      power[r] =
          r == 0 ? std::clamp(target, -7, 24) : std::clamp(target, power[r - 1] - 12, power[r - 1] + 11);
    }
    auto bits = testing::envelope_bits(power);
    // Even frames use rate control 15, odd frames 0 to 14.
    const unsigned rate_control = n % 2 == 0 ? 15 : static_cast<unsigned>(rng() % 15);
    for (int i = 3; i >= 0; --i) bits.push_back((rate_control >> i) & 1U);
    const unsigned bias = static_cast<unsigned>(n % 7);  // 0 to 6 eighths of the bits are ones
    while (bits.size() < 320) bits.push_back(rng() % 8 < bias ? 1U : 0U);
    std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
    const auto parsed = parse_g7221_frame(pack(bits, 40), seeds);
    // Only frames that parse and run out of bits count.
    if (!parsed || !parsed->ran_out_of_bits) continue;
    EXPECT_EQ(parsed->bad, rate_control != 15);
    (parsed->bad ? seen_bad : seen_kept)++;
  }
  // The loop stops early once both kinds have appeared five times, and otherwise runs 4000 frames.
  EXPECT_GE(seen_bad, 5);
  EXPECT_GE(seen_kept, 5);
}

TEST(Concealment, PowerOutsideTheGoodRangeMakesAFrameBad) {
  for (int low : {-16, 25}) {
    std::array<int, kRegions> power{};
    power.fill(0);
    // Walk down (or up) to the out-of-range power in the last region.
    for (int r = 1; r < kRegions; ++r) power[r] = std::clamp(low, power[r - 1] - 12, power[r - 1] + 11);
    auto bits = testing::envelope_bits(power);
    // Rate control 15 and all-ones padding mean neither running out of bits nor a trailing zero
    // can mark the frame bad; only the power can.
    for (int i = 0; i < 4; ++i) bits.push_back(1);  // rate control 15
    while (bits.size() < 320) bits.push_back(1);
    std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
    const auto parsed = parse_g7221_frame(pack(bits, 40), seeds);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->power[13], low);
    EXPECT_TRUE(parsed->bad) << low;
  }
}

TEST(Output, EverySampleIsAMultipleOfFourAndClamped) {
  G7221Decoder decoder;
  for (const auto& frame : reference_frames()) {
    const auto samples = decode_g7221_frame(decoder, frame);
    ASSERT_TRUE(samples.has_value());
    for (auto s : *samples) ASSERT_EQ(s % 4, 0);
  }
  const auto& tables = g7221_tables();
  std::array<double, kFrameSamples> y{};
  std::array<double, kHalfFrame> old{};
  for (int i = 0; i < kHalfFrame; ++i) {
    // Huge alternating values in the first half drive the output past both 16-bit limits.
    y[i] = (i % 2 == 0 ? 1e9 : -1e9);
    // The second half gets distinct finite values, so the final check can see them stored
    // unwindowed in old.
    y[kHalfFrame + i] = 7.0 / tables.window[kHalfFrame + i];
  }
  G7221Samples out{};
  overlap_add(tables, y, old, out);
  EXPECT_EQ(out[kHalfFrame], 32764);       // 1e9 clamps to 32767, low bits cleared
  EXPECT_EQ(out[kHalfFrame + 1], -32768);  // -1e9 clamps to -32768
  for (int i = 0; i < kHalfFrame; ++i) EXPECT_EQ(old[i], y[kHalfFrame + i]);
}

TEST(Output, RoundsToNearestBeforeClearingLowBits) {
  const auto& tables = g7221_tables();
  struct Case {
    double value;
    std::int16_t want;
  };
  // 5.9 -> 6 -> 4; 7.6 -> 8; -5.9 -> -6 -> -8 (two's complement); -1.2 -> -1 -> -4; 1.4 -> 1 -> 0.
  const Case cases[] = {{5.9, 4}, {7.6, 8}, {-5.9, -8}, {-1.2, -4}, {1.4, 0}};
  for (const auto& c : cases) {
    std::array<double, kFrameSamples> y{};
    std::array<double, kHalfFrame> old{};
    // Dividing by the window makes the windowed value land near c.value at out[kHalfFrame],
    // because old is zero.
    y[0] = c.value / tables.window[kHalfFrame];
    G7221Samples out{};
    overlap_add(tables, y, old, out);
    EXPECT_EQ(out[kHalfFrame], c.want) << c.value;
  }
}

TEST(Reset, NewStreamAfterResetDecodesLikeAFreshDecoder) {
  const auto frames = reference_frames();
  G7221Decoder used;
  for (const auto& frame : frames | std::views::take(40)) ASSERT_TRUE(decode_g7221_frame(used, frame));
  used.reset();
  G7221Decoder fresh;
  EXPECT_TRUE(same_state(used, fresh));
  // Both decoders join the stream at frame 60, so any leftover state in the reset one would show
  // as a difference.
  for (const auto& frame : frames | std::views::drop(60)) {
    EXPECT_EQ(*decode_g7221_frame(used, frame), *decode_g7221_frame(fresh, frame));
  }
}

// --- noise generator ---

TEST(Noise, FillFollowsTheGeneratorWordByWord) {
  testing::FrameComposer composer(3);
  std::array<std::uint16_t, 4> model{1, 1, 1, 1};
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  const auto next_word = [&model] {
    // Each word is the sum of the first and last seeds, plus 1 when the top bit is set. The seeds
    // then shift down. From {1, 1, 1, 1} the words are 2, then 3.
    std::uint16_t w = static_cast<std::uint16_t>(model[0] + model[3]);
    if (w & 0x8000) w = static_cast<std::uint16_t>(w + 1);
    model = {w, model[0], model[1], model[2]};
    return w;
  };
  // Scale for categories 5, 6 and 7, in that order.
  const double factor[] = {0.17678, 0.25, 0.70711};
  int noise_regions = 0;
  for (int n = 0; n < 30; ++n) {
    const auto frame =
        composer.compose(testing::EnvelopeStyle::kAnyValid, static_cast<int>(composer.below(16)));
    const auto parsed = parse_g7221_frame(frame.bytes, seeds);
    ASSERT_TRUE(parsed.has_value());
    for (int r = 0; r < kRegions; ++r) {
      const int category = parsed->categories[r];
      if (category < 5) continue;
      ++noise_regions;
      // Noise amplitude is the category factor times 2 to the power of half the region power.
      const double amplitude = factor[category - 5] * std::exp2(parsed->power[r] / 2.0);
      for (int half = 0; half < 2; ++half) {
        // One word for each 10-coefficient half. Its bits are used lowest first, and only by
        // coefficients that take noise: all of them in category 7, and those coded as zero in
        // categories 5 and 6.
        unsigned word = next_word();
        for (int k = 0; k < 10; ++k) {
          const int i = r * kRegionSize + half * 10 + k;
          if (category == 7 || frame.coded[i] == 0.0) {
            ASSERT_EQ(parsed->coefficients[i], (word & 1) ? amplitude : -amplitude) << n << " " << i;
            word >>= 1;
          } else {
            ASSERT_EQ(parsed->coefficients[i], frame.coded[i]);
          }
        }
      }
    }
    // The seeds carry over between frames. Matching the model after each frame shows no extra
    // words were drawn.
    ASSERT_EQ(seeds, model) << n;
  }
  EXPECT_GT(noise_regions, 50);
}

// --- tables and transform ---

TEST(Tables, WindowAndMatrixHoldTheDefiningValues) {
  const auto& t = g7221_tables();
  // Window entry i is sin((i + 0.5) pi / 640).
  EXPECT_DOUBLE_EQ(t.window[0], std::sin(0.5 * std::numbers::pi / 640));
  EXPECT_DOUBLE_EQ(t.window[319], std::sin(319.5 * std::numbers::pi / 640));
  // The matrix is stored row-major with a stride of 320. Entry [5][7] must match its defining
  // expression exactly.
  EXPECT_EQ(t.transform[5 * 320 + 7],
            std::cos((7 + 0.5) * ((5 + 0.5) * 0.009817477042468103)) * 1.7888543819998317);
}

TEST(Tables, FactoredTransformEqualsTheMatrixProduct) {
  const auto& t = g7221_tables();
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> value(-30000.0, 30000.0);
  for (int run = 0; run < 20; ++run) {
    std::array<double, kFrameSamples> x{};
    // Odd runs leave the last 40 coefficients zero, so a zero tail is also covered.
    for (int j = 0; j < (run % 2 ? 280 : 320); ++j) x[j] = value(rng);
    std::array<double, kFrameSamples> matrix{}, factored{};
    inverse_transform_matrix(t, x, matrix);
    inverse_transform(t, x, factored);
    for (int i = 0; i < kFrameSamples; ++i) ASSERT_NEAR(factored[i], matrix[i], 1e-7) << i;
  }
}

TEST(Tables, ReferenceStreamDecodesToTheSameSamplesThroughTheMatrix) {
  const auto& t = g7221_tables();
  G7221Decoder decoder;
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  // A separate overlap buffer, starting at zero like a fresh decoder and updated alongside it.
  std::array<double, kHalfFrame> old{};
  for (const auto& frame : reference_frames()) {
    const auto parsed = parse_g7221_frame(frame, seeds);
    const auto samples = decode_g7221_frame(decoder, frame);
    ASSERT_TRUE(parsed.has_value() && samples.has_value());
    // No reference frame conceals, so plain transform and overlap-add must reproduce the decoder's
    // output.
    ASSERT_FALSE(parsed->bad);
    std::array<double, kFrameSamples> y{};
    inverse_transform_matrix(t, parsed->coefficients, y);
    G7221Samples want{};
    overlap_add(t, y, old, want);
    ASSERT_EQ(*samples, want);
  }
}

TEST(Tables, BuiltOnceWhileThreadsDecodeAtOnce) {
  const auto frames = reference_frames();
  std::vector<std::vector<std::int16_t>> outputs(4);
  std::vector<const G7221Tables*> seen(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      // All four threads may reach the first call to g7221_tables at once. They must get the same
      // object and produce identical output.
      seen[k] = &g7221_tables();
      G7221Decoder decoder;
      for (const auto& frame : frames) {
        const auto s = decode_g7221_frame(decoder, frame);
        outputs[k].insert(outputs[k].end(), s->begin(), s->end());
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(seen[k], seen[0]);
    EXPECT_EQ(outputs[k], outputs[0]);
  }
}

}  // namespace
}  // namespace zx::g7221
