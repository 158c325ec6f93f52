// Frames from the test composer: the decoder must read back exactly what was composed, agree with an
// independent decoder (FFmpeg's siren through python3-av), and keep decoding a fixed set of frames to the
// committed golden output.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "frame_composer.hpp"
#include "g7221/decoder.hpp"
#include "g7221/transform.hpp"
#include "test_data.hpp"

namespace zx::g7221 {
namespace {

using testing::ComposedFrame;
using testing::EnvelopeStyle;
using testing::FrameComposer;

TEST(ComposedFrames, ParseReadsBackEnvelopeCategoriesAndCodes) {
  FrameComposer composer(7);
  int ran_out = 0;
  int bad = 0;
  for (int n = 0; n < 600; ++n) {
    const auto style = n % 2 == 0 ? EnvelopeStyle::kAnyValid : EnvelopeStyle::kLoudQuiet;
    const ComposedFrame want = composer.compose(style, static_cast<int>(composer.below(16)));
    std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
    const auto got = parse_g7221_frame(want.bytes, seeds);
    ASSERT_TRUE(got.has_value()) << "frame " << n << ": " << got.error();
    ASSERT_EQ(got->power, want.power) << "frame " << n;
    ASSERT_EQ(got->rate_control, want.rate_control) << "frame " << n;
    ASSERT_EQ(got->categories, want.categories) << "frame " << n;
    ASSERT_EQ(got->ran_out_of_bits, want.ran_out) << "frame " << n;
    ASSERT_EQ(got->bad, want.expect_bad) << "frame " << n;
    for (int region = 0; region < kRegions; ++region) {
      if (want.categories[region] > 4) continue;  // noise fill adds to what was coded
      for (int k = 0; k < kRegionSize; ++k) {
        const int i = region * kRegionSize + k;
        ASSERT_DOUBLE_EQ(got->coefficients[i], want.coded[i]) << "frame " << n << " coefficient " << i;
      }
    }
    ran_out += want.ran_out;
    bad += want.expect_bad;
  }
  // The composer must reach both ends of the bit budget for this to mean anything.
  EXPECT_GT(ran_out, 20);
  EXPECT_GT(bad, 10);
  EXPECT_LT(ran_out, 580);
}

// Runs FFmpeg's siren decoder on the frames; per frame a flag and 320 samples, or nothing on failure.
std::vector<float> decode_with_siren(const std::vector<std::uint8_t>& frames) {
  const auto dir = std::filesystem::temp_directory_path() / ("zx_g7221_siren_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "frames.bin";
  const auto out = dir / "decoded.f32";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
  const std::string script = std::string(ZX_TEST_DIR) + "/siren_decode.py";
  const std::string command =
      "/usr/bin/python3 '" + script + "' '" + in.string() + "' 40 '" + out.string() + "'";
  std::vector<float> result;
  if (std::system(command.c_str()) == 0) {
    const auto bytes = testing::read_bytes(out.string());
    result.resize(bytes.size() / 4);
    std::memcpy(result.data(), bytes.data(), result.size() * 4);
  }
  std::filesystem::remove_all(dir);
  return result;
}

// FFmpeg's siren decoder parses the same bit stream but synthesises with a mirrored lapped transform: the
// 640-sample span of each frame comes out time-reversed, with the sign of every other coefficient flipped.
// (Its output against ours is uncorrelated sample by sample although every frame carries the same energy.)
// So the comparison renders this decoder's coefficients, noise included, through that mirrored synthesis;
// what it checks is everything before the transform: envelope, categories, codes, signs and scaling.
std::vector<double> render_mirrored(const std::vector<std::array<double, kFrameSamples>>& frames) {
  const auto& tables = g7221_tables();
  const auto& w = tables.window;
  std::vector<double> out(frames.size() * kFrameSamples + kFrameSamples, 0.0);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    std::array<double, kFrameSamples> flipped = frames[n];
    for (int k = 0; k < kFrameSamples; k += 2) flipped[k] = -flipped[k];
    std::array<double, kFrameSamples> y{};
    inverse_transform(tables, flipped, y);
    std::array<double, 2 * kFrameSamples> span{};
    for (int i = 0; i < kHalfFrame; ++i) {
      span[i] = w[i] * y[kHalfFrame - 1 - i];
      span[kHalfFrame + i] = w[kHalfFrame + i] * y[i];
      span[kFrameSamples + i] = w[kFrameSamples - 1 - i] * y[kHalfFrame + i];
      span[kFrameSamples + kHalfFrame + i] = -w[kHalfFrame - 1 - i] * y[kFrameSamples - 1 - i];
    }
    for (int s = 0; s < 2 * kFrameSamples; ++s) out[n * kFrameSamples + s] += span[2 * kFrameSamples - 1 - s];
  }
  out.resize(frames.size() * kFrameSamples);
  return out;
}

TEST(ComposedFrames, AgreesWithFfmpegSiren) {
  FrameComposer composer(2024);
  constexpr int kFrames = 200;
  std::vector<std::uint8_t> stream;
  std::vector<ComposedFrame> frames;
  for (int n = 0; n < kFrames; ++n) {
    frames.push_back(composer.compose_fitting(EnvelopeStyle::kLoudQuiet));
    stream.insert(stream.end(), frames.back().bytes.begin(), frames.back().bytes.end());
  }
  const auto siren = decode_with_siren(stream);
  ASSERT_EQ(siren.size(), static_cast<std::size_t>(kFrames) * 321)
      << "siren decoding through python3-av failed";

  G7221Decoder decoder;
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  std::vector<std::array<double, kFrameSamples>> coefficients;
  std::vector<std::array<double, kFrameSamples>> coded;  // without noise fill
  std::vector<std::int16_t> ours;
  std::vector<bool> concealed;
  for (int n = 0; n < kFrames; ++n) {
    const auto parsed = parse_g7221_frame(frames[n].bytes, seeds);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto samples = decode_g7221_frame(decoder, frames[n].bytes);
    ASSERT_TRUE(samples.has_value()) << samples.error();
    ours.insert(ours.end(), samples->begin(), samples->end());
    concealed.push_back(parsed->bad || siren[n * 321] != 1.0f);
    coefficients.push_back(parsed->bad ? std::array<double, kFrameSamples>{} : parsed->coefficients);
    coded.push_back(parsed->bad ? std::array<double, kFrameSamples>{} : frames[n].coded);
  }
  const auto mirrored = render_mirrored(coefficients);
  const auto mirrored_coded = render_mirrored(coded);

  // A concealed frame and the next one (which overlaps it) say nothing about the bit stream.
  std::vector<double> ours_kept, mirrored_kept, coded_kept, theirs_kept;
  int compared = 0;
  for (int n = 1; n < kFrames; ++n) {
    if (concealed[n] || concealed[n - 1]) continue;
    const float* theirs = siren.data() + n * 321 + 1;
    theirs_kept.insert(theirs_kept.end(), theirs, theirs + kFrameSamples);
    mirrored_kept.insert(mirrored_kept.end(), mirrored.begin() + n * kFrameSamples,
                         mirrored.begin() + (n + 1) * kFrameSamples);
    coded_kept.insert(coded_kept.end(), mirrored_coded.begin() + n * kFrameSamples,
                      mirrored_coded.begin() + (n + 1) * kFrameSamples);
    ours_kept.insert(ours_kept.end(), ours.begin() + n * kFrameSamples,
                     ours.begin() + (n + 1) * kFrameSamples);
    ++compared;
  }
  const double snr = testing::snr_db(mirrored_kept, theirs_kept, true);
  const double coded_snr = testing::snr_db(coded_kept, theirs_kept, true);
  const double direct = testing::snr_db(ours_kept, theirs_kept, true);
  std::printf(
      "[ siren ] SNR %.2f dB after a gain fit over %d of %d frames; vector-coded part alone %.2f dB; "
      "output against output %.2f dB\n",
      snr, compared, kFrames, coded_snr, direct);
  EXPECT_GT(compared, kFrames / 2);
  EXPECT_GE(snr, 30.0);
  // siren fills noise its own way; without noise the two must agree far more closely.
  EXPECT_GE(coded_snr, 45.0);
}

// A dozen composed frames and their decoded output, committed so that a slip in any table shows.
// ZX_G7221_WRITE_GOLDEN=1 rewrites both files from the composer.
TEST(ComposedFrames, FixedFramesDecodeToTheGoldenOutput) {
  const std::string frames_path = std::string(ZX_TEST_DIR) + "/fixtures/composed_frames.bin";
  const std::string pcm_path = std::string(ZX_TEST_DIR) + "/fixtures/composed_frames.pcm";
  constexpr int kFrames = 12;
  if (std::getenv("ZX_G7221_WRITE_GOLDEN") != nullptr) {
    FrameComposer composer(12);
    std::ofstream out(frames_path, std::ios::binary);
    for (int n = 0; n < kFrames; ++n) {
      // Mostly good frames, two that conceal, and every category somewhere.
      const auto frame = n == 4 || n == 9 ? composer.compose(EnvelopeStyle::kAnyValid, 0)
                                          : composer.compose_fitting(EnvelopeStyle::kAnyValid);
      out.write(reinterpret_cast<const char*>(frame.bytes.data()), 40);
    }
  }
  const auto frames = testing::read_bytes(frames_path);
  ASSERT_EQ(frames.size(), kFrames * 40u);

  G7221Decoder decoder;
  std::array<std::uint16_t, 4> seeds{1, 1, 1, 1};
  std::vector<std::int16_t> decoded;
  std::set<int> categories;
  int concealed = 0;
  for (int n = 0; n < kFrames; ++n) {
    const auto bits = std::span<const std::uint8_t>(frames).subspan(n * 40u, 40);
    const auto parsed = parse_g7221_frame(bits, seeds);
    ASSERT_TRUE(parsed.has_value());
    categories.insert(parsed->categories.begin(), parsed->categories.end());
    concealed += parsed->bad;
    const auto samples = decode_g7221_frame(decoder, bits);
    ASSERT_TRUE(samples.has_value());
    decoded.insert(decoded.end(), samples->begin(), samples->end());
  }
  EXPECT_EQ(categories.size(), 8u);
  EXPECT_GE(concealed, 1);

  if (std::getenv("ZX_G7221_WRITE_GOLDEN") != nullptr) {
    std::ofstream(pcm_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(decoded.data()),
               static_cast<std::streamsize>(decoded.size() * 2));
  }
  const auto golden = testing::read_pcm(pcm_path);
  ASSERT_EQ(golden.size(), decoded.size());
  // One quantisation step of slack: double rounding may land on the other side of a half elsewhere.
  for (std::size_t i = 0; i < golden.size(); ++i)
    ASSERT_LE(std::abs(golden[i] - decoded[i]), 4) << "sample " << i;
}

}  // namespace
}  // namespace zx::g7221
