// Decodes the reference bit streams and compares with the reference decoder's output. The reference is
// fixed-point and masked to multiples of 4; this decoder computes in double precision, so samples agree
// closely rather than exactly, while the parse must agree exactly (no frame flagged, every bit used).
#include <gtest/gtest.h>

#include <cstdio>

#include "g7221/decoder.hpp"
#include "test_data.hpp"

namespace zx::g7221 {
namespace {

using testing::read_bytes;
using testing::read_pcm;
using testing::snr_db;
using testing::vectors_dir;

struct VectorCase {
  const char* name;
  const char* bitstream;
  const char* output;
  std::size_t frame_bytes;
};

class ReferenceVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(ReferenceVectors, DecodesLikeTheReferenceDecoder) {
  const VectorCase& c = GetParam();
  const auto bits = read_bytes(vectors_dir() + "/" + c.bitstream);
  const auto reference = read_pcm(vectors_dir() + "/" + c.output);
  ASSERT_EQ(bits.size(), 125 * c.frame_bytes) << "missing " << vectors_dir();
  ASSERT_EQ(reference.size(), 125u * kFrameSamples);

  G7221Decoder decoder;
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  std::vector<std::int16_t> decoded;
  double worst_frame = 1000.0;
  for (std::size_t f = 0; f < 125; ++f) {
    const auto frame_bits = std::span<const std::uint8_t>(bits).subspan(f * c.frame_bytes, c.frame_bytes);
    const auto parsed = parse_g7221_frame(frame_bits, seeds);
    ASSERT_TRUE(parsed.has_value()) << "frame " << f << ": " << parsed.error();
    EXPECT_FALSE(parsed->bad) << "frame " << f;

    const auto samples = decode_g7221_frame(decoder, frame_bits);
    ASSERT_TRUE(samples.has_value()) << samples.error();
    EXPECT_EQ(decoder.noise_seeds, seeds) << "frame " << f;
    decoded.insert(decoded.end(), samples->begin(), samples->end());

    const std::span<const std::int16_t> want(reference.data() + f * kFrameSamples, kFrameSamples);
    double energy = 0.0;
    for (auto v : want) energy += double(v) * v;
    if (energy > 1e6) {
      worst_frame = std::min(worst_frame, snr_db(want, *samples));
    }
  }
  const double snr = snr_db(reference, decoded);
  std::printf("[ %s ] SNR %.2f dB over 125 frames, worst loud frame %.2f dB\n", c.name, snr, worst_frame);
  RecordProperty("snr_db", std::to_string(snr));
  EXPECT_GE(snr, 40.0);
  // Samples may differ by a quantisation step or two where fixed point and double round differently.
  int max_difference = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    max_difference = std::max(max_difference, std::abs(decoded[i] - reference[i]));
  }
  std::printf("[ %s ] largest sample difference %d\n", c.name, max_difference);
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceVectors,
                         ::testing::Values(VectorCase{"16kbit", "g722_1_16000_generated.first125.pak",
                                                      "g722_1_16000_generated.first125.pcm", 40},
                                           VectorCase{"24kbit", "g722_1_enc_out_24000_be.first125.pak",
                                                      "g722_1_dec_out_24000.first125.pcm", 60}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx::g7221
