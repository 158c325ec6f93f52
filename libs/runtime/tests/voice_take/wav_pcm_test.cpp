/*
 * Builds WAV files in memory and checks that load_wav_pcm16k turns them into 16 kHz mono 16-bit
 * PCM, and that apply_pcm_gain scales such PCM. The helpers write little-endian fields, four-byte
 * chunk ids and padded chunks. They assemble a RIFF/WAVE header with a zero size field, followed
 * by fmt and data chunks. The tests cover full-scale scaling, channel averaging, resampling and
 * the 60 s cut, each supported sample width, float NaN and infinity handling, the extensible
 * format, odd-chunk padding, refused files with their messages, and gain limits.
 */
#include "voice_take/wav_pcm.hpp"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voice_take/voice_take_messages.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first; the value is taken as 32 bits so put_u32 can pass both halves.
void put_u16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
void put_u32(Bytes& out, std::uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}
// A chunk id is four ASCII characters, appended as four bytes.
void put_id(Bytes& out, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

// The size field holds the unpadded length, and an odd body gets one zero pad byte after it.
void put_chunk(Bytes& out, const char (&id)[5], const Bytes& body) {
  put_id(out, id);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
}

// Writes the 16-byte base fmt body with derived fields: stereo 16-bit at 48000 gives a byte rate
// of 192000 and a block align of 4.
Bytes fmt_body(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes fmt;
  put_u16(fmt, code);
  put_u16(fmt, channels);
  put_u32(fmt, rate);
  put_u32(fmt, rate * channels * bits / 8);
  put_u16(fmt, static_cast<std::uint16_t>(channels * bits / 8));
  put_u16(fmt, bits);
  return fmt;
}

Bytes wav(const Bytes& fmt, const Bytes& data, bool data_first = false) {
  Bytes out;
  put_id(out, "RIFF");
  // A RIFF size of 0 is written, and every file built this way must still load.
  put_u32(out, 0);
  put_id(out, "WAVE");
  if (data_first) {
    put_chunk(out, "data", data);
    put_chunk(out, "fmt ", fmt);
  } else {
    put_chunk(out, "fmt ", fmt);
    put_chunk(out, "data", data);
  }
  return out;
}

Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes out;
  for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Whole samples only: the division drops an odd last byte.
std::vector<std::int16_t> samples_of(const Bytes& pcm) {
  std::vector<std::int16_t> out(pcm.size() / 2);
  std::memcpy(out.data(), pcm.data(), out.size() * 2);
  return out;
}

TEST(WavPcm, SixteenKilohertzMonoKeepsLengthAndScalesByFullScale) {
  const auto pcm = load_wav_pcm16k(wav(fmt_body(1, 1, 16000, 16), pcm16({1000, 32767, -32768, 0})));
  ASSERT_TRUE(pcm.has_value());
  // Samples are divided by 32768 and scaled by 32767, then truncated: 1000 gives 999.97, so 999,
  // and −32768 becomes −32767.
  EXPECT_EQ(samples_of(*pcm), (std::vector<std::int16_t>{999, 32766, -32767, 0}));
}

TEST(WavPcm, StereoFortyEightKilohertzIsAveragedAndResampled) {
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 48000; ++i) {
    frames.push_back(16384);  // left half scale, right silent: the mean is a quarter
    frames.push_back(0);
  }
  const auto pcm = load_wav_pcm16k(wav(fmt_body(1, 2, 48000, 16), pcm16(frames)));
  ASSERT_TRUE(pcm.has_value());
  // One second at 48 kHz becomes 16000 samples, which is 32000 bytes.
  ASSERT_EQ(pcm->size(), 32000u);
  EXPECT_EQ(samples_of(*pcm).front(), 8191);  // 0.25 × 32767 truncated
}

TEST(WavPcm, LengthsFollowTheRateAndTheSixtySecondCut) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::size_t frames;
    std::size_t samples;
  };
  // 400 frames at 8 kHz are 50 ms, which is 800 samples at 16 kHz. Two frames at 48 kHz still give
  // one sample, and 90 s is cut to 960000 samples.
  const Case cases[] = {
      {"8 kHz doubles", 8000, 400, 800},
      {"two frames at 48 kHz give one sample", 48000, 2, 1},
      {"90 s keeps the first 60 s", 4000, 4000 * 90, 16000 * 60},
  };
  for (const Case& c : cases) {
    const auto pcm = load_wav_pcm16k(wav(fmt_body(1, 1, c.rate, 16), Bytes(c.frames * 2, 0)));
    ASSERT_TRUE(pcm.has_value()) << c.name;
    EXPECT_EQ(pcm->size() / 2, c.samples) << c.name;
  }
}

TEST(WavPcm, SampleWidthsConvertToTheSameValue) {
  // Half scale positive in every supported width.
  struct Case {
    const char* name;
    std::uint16_t code;
    std::uint16_t bits;
    Bytes data;
  };
  float half = 0.5f;
  Bytes float_bytes(4);
  std::memcpy(float_bytes.data(), &half, 4);
  // Each value is half its range: unsigned 8-bit 192 lies 64 above the 128 midpoint, and the
  // others have 0x40 as their top byte. Then 0.5 × 32767 = 16383.5 truncates to 16383.
  const Case cases[] = {
      {"8-bit unsigned", 1, 8, {192}},       {"16-bit", 1, 16, {0x00, 0x40}},
      {"24-bit", 1, 24, {0x00, 0x00, 0x40}}, {"32-bit", 1, 32, {0x00, 0x00, 0x00, 0x40}},
      {"32-bit float", 3, 32, float_bytes},
  };
  for (const Case& c : cases) {
    const auto pcm = load_wav_pcm16k(wav(fmt_body(c.code, 1, 16000, c.bits), c.data));
    ASSERT_TRUE(pcm.has_value()) << c.name;
    EXPECT_EQ(samples_of(*pcm), std::vector<std::int16_t>{16383}) << c.name;
  }
}

TEST(WavPcm, FloatSamplesThatAreNotNumbersGiveSilenceAndInfinitiesClamp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::vector<float> samples;
    std::vector<std::int16_t> expected;
  };
  // A NaN with its sign bit set, the last mono value, still gives silence.
  const Case cases[] = {
      {"mono", 1, {nan, inf, -inf, 0.5f, -nan}, {0, 32767, -32767, 16383, 0}},
      // Opposite infinities in one frame mean nothing either; a number beside a NaN keeps its half.
      {"stereo", 2, {inf, -inf, nan, 0.5f, inf, inf}, {0, 8191, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(c.samples.size() * 4);
    std::memcpy(data.data(), c.samples.data(), data.size());
    const auto pcm = load_wav_pcm16k(wav(fmt_body(3, c.channels, 16000, 32), data));
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(samples_of(*pcm), c.expected);
  }
  // Between samples at another rate the interpolation meets them too.
  Bytes data(8 * 4);
  const std::vector<float> mixed = {inf, nan, -inf, nan, 1.0f, nan, nan, -1.0f};
  std::memcpy(data.data(), mixed.data(), data.size());
  // 8 samples at 22050 Hz come out as 10 bytes, five samples, with interpolation passing NaN and
  // infinities without failing.
  const auto pcm = load_wav_pcm16k(wav(fmt_body(3, 1, 22050, 32), data));
  ASSERT_TRUE(pcm.has_value());
  EXPECT_EQ(pcm->size(), 10u);
}

TEST(WavPcm, ExtensibleFormatReadsItsSubFormat) {
  Bytes fmt = fmt_body(0xFFFE, 1, 16000, 16);
  // cbSize 22, followed by 16 valid bits and a zero channel mask.
  put_u16(fmt, 22);
  put_u16(fmt, 16);
  put_u32(fmt, 0);
  put_u16(fmt, 1);  // sub-format: integer PCM
  // Pads to the 40-byte extensible fmt, leaving the sub-format's remaining bytes zero.
  fmt.resize(40, 0);
  const auto pcm = load_wav_pcm16k(wav(fmt, pcm16({2000})));
  ASSERT_TRUE(pcm.has_value());
  // 2000 × 32767 / 32768 truncates to 1999.
  EXPECT_EQ(samples_of(*pcm), std::vector<std::int16_t>{1999});
}

TEST(WavPcm, OddChunkIsFollowedPastItsPadByte) {
  Bytes out;
  put_id(out, "RIFF");
  put_u32(out, 0);
  put_id(out, "WAVE");
  // Three bytes plus one pad byte, so the loader must skip four to find fmt.
  put_chunk(out, "LIST", Bytes(3, 'x'));
  put_chunk(out, "fmt ", fmt_body(1, 1, 16000, 16));
  put_chunk(out, "data", pcm16({4000}));
  const auto pcm = load_wav_pcm16k(out);
  ASSERT_TRUE(pcm.has_value());
  EXPECT_EQ(samples_of(*pcm), std::vector<std::int16_t>{3999});
}

TEST(WavPcm, BadFilesGiveTheFormatMessage) {
  Bytes truncated = wav(fmt_body(1, 1, 16000, 16), pcm16({1, 2, 3}));
  // Byte 40 is the low byte of the data size, after the 12-byte header and the 24-byte fmt chunk;
  // it claims 255 bytes while only 6 follow.
  truncated[40] = 0xFF;  // data size far past the end: cut to the file
  struct Case {
    const char* name;
    Bytes file;
    const std::string_view message;
  };
  // Rates of 3999 and 192001 are refused, while 4000 loads in the lengths test. A 14-byte fmt is
  // too short. Stereo 16-bit needs 4 bytes per frame, so 3 bytes hold no frame and give the
  // no-audio message.
  const Case cases[] = {
      {"too short", Bytes(19, 0), voice_msg::kWavFormat},
      {"not RIFF", Bytes(64, 'x'), voice_msg::kWavFormat},
      {"12-bit", wav(fmt_body(1, 1, 16000, 12), Bytes(8, 0)), voice_msg::kWavFormat},
      {"64-bit float", wav(fmt_body(3, 1, 16000, 64), Bytes(8, 0)), voice_msg::kWavFormat},
      {"A-law", wav(fmt_body(6, 1, 16000, 8), Bytes(8, 0)), voice_msg::kWavFormat},
      {"rate too low", wav(fmt_body(1, 1, 3999, 16), Bytes(8, 0)), voice_msg::kWavFormat},
      {"rate too high", wav(fmt_body(1, 1, 192001, 16), Bytes(8, 0)), voice_msg::kWavFormat},
      {"short fmt", wav(Bytes(14, 0), Bytes(8, 0)), voice_msg::kWavFormat},
      {"no frames", wav(fmt_body(1, 2, 16000, 16), Bytes(3, 0)), voice_msg::kWavNoAudio},
  };
  for (const Case& c : cases) {
    const auto pcm = load_wav_pcm16k(c.file);
    ASSERT_FALSE(pcm.has_value()) << c.name;
    EXPECT_EQ(pcm.error(), c.message) << c.name;
  }
  Bytes only_data;
  put_id(only_data, "RIFF");
  put_u32(only_data, 0);
  put_id(only_data, "WAVE");
  // A data chunk with no fmt chunk is refused.
  put_chunk(only_data, "data", pcm16({1, 2}));
  EXPECT_EQ(load_wav_pcm16k(only_data).error(), wav_format_error());
  const auto cut = load_wav_pcm16k(truncated);
  ASSERT_TRUE(cut.has_value());
  // The cut file keeps its 6 real bytes, which are three samples.
  EXPECT_EQ(cut->size(), 6u);
}

TEST(WavPcm, GainIsCappedAndIgnoredWhenNotPositive) {
  const Bytes pcm = pcm16({100, -100, 30000});
  struct Case {
    float gain_db;
    std::vector<std::int16_t> expected;
  };
  // Gains of −6 and 0.01 dB leave every sample as it is. 6 dB multiplies by 1.9953 and rounds, so
  // 100 becomes 200 and 30000 clamps to 32767. 30 dB gives 100 × 15.849 = 1584.9, rounded to 1585.
  const Case cases[] = {
      {-6.0f, {100, -100, 30000}},
      {0.01f, {100, -100, 30000}},
      {6.0f, {200, -200, 32767}},     // 10^(6/20) = 1.9953
      {30.0f, {1585, -1585, 32767}},  // acts as 24 dB: 15.849
  };
  for (const Case& c : cases) EXPECT_EQ(samples_of(apply_pcm_gain(pcm, c.gain_db)), c.expected) << c.gain_db;
  // An odd trailing byte is dropped, leaving one sample.
  EXPECT_EQ(apply_pcm_gain(Bytes{1, 2, 3}, 6.0f).size(), 2u);
  // A single byte holds no sample and comes back unchanged.
  EXPECT_EQ(apply_pcm_gain(Bytes{7}, 6.0f), Bytes{7});
}

}  // namespace
}  // namespace zx
