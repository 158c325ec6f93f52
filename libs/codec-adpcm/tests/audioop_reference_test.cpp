// Checks the decoder bit for bit against Python's audioop IMA ADPCM (Debian's python3), which reads
// the high nibble first: on random payloads from random states in both nibble orders (the low-first
// case by handing audioop the nibble-swapped bytes), and on a real voice recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "adpcm/ima_adpcm.hpp"

namespace zx::adpcm {
namespace {

namespace fs = std::filesystem;

// A fixed path, so the reference never depends on PATH; SetUp fails the test when it is absent.
constexpr const char* kPython = "/usr/bin/python3";

// A missing or unreadable file gives an empty vector, which expect_same's size check then reports.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pairs bytes little-endian into samples; an odd trailing byte is dropped.
std::vector<std::int16_t> le16(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return out;
}

class AudioopReference : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kPython)) << kPython << " is missing; install python3 (scripts/test does)";
    script_ = fs::path(ZX_TEST_DIR) / "audioop_adpcm.py";
    ASSERT_TRUE(fs::exists(script_)) << script_;
    // The folder is unique per process and per test, so runs and tests share no files; TearDown
    // removes it and ignores errors.
    dir_ = fs::temp_directory_path() / ("zx-adpcm-ref-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Any non-zero status from std::system is treated as a failed run by its callers.
  int run(const std::string& args) {
    return std::system((std::string(kPython) + " " + script_.string() + " " + args).c_str());
  }

  // audioop's samples followed by its final predictor and index.
  std::vector<std::int16_t> reference_decode(const std::vector<std::uint8_t>& high_first_bytes, int predictor,
                                             int index) {
    write_file(dir_ / "in.adpcm", high_first_bytes);
    const std::string in = (dir_ / "in.adpcm").string();
    const std::string out = (dir_ / "out.pcm").string();
    // A failed run returns no samples, so expect_same fails on the size check rather than
    // comparing garbage.
    if (run("decode " + in + " " + out + " " + std::to_string(predictor) + " " + std::to_string(index)) !=
        0) {
      return {};
    }
    return le16(read_file(dir_ / "out.pcm"));
  }

  void expect_same(const std::vector<std::uint8_t>& payload, std::int16_t predictor, std::uint8_t index,
                   bool high_nibble_first) {
    std::vector<std::uint8_t> for_audioop = payload;
    // audioop reads the high nibble first, so a low-first payload is given to it with each byte's
    // nibbles swapped; both decoders then see the same code order.
    if (!high_nibble_first) {
      for (auto& b : for_audioop) b = static_cast<std::uint8_t>((b << 4) | (b >> 4));
    }
    const auto ref = reference_decode(for_audioop, predictor, index);
    // The script appends the final predictor and index after the two samples per byte, hence the +
    // 2.
    ASSERT_EQ(ref.size(), payload.size() * 2 + 2) << "audioop run failed";
    const auto ours = decode_ima_adpcm(payload, predictor, index, high_nibble_first);
    ASSERT_EQ(ours.samples, std::vector<std::int16_t>(ref.begin(), ref.end() - 2));
    EXPECT_EQ(ours.predictor, ref[ref.size() - 2]);
    EXPECT_EQ(ours.step_index, ref[ref.size() - 1]);
  }

  fs::path script_;
  fs::path dir_;
};

TEST_F(AudioopReference, RandomPayloadsBothNibbleOrders) {
  // A fixed seed makes failures repeat. Payload sizes run 1..4000, predictors span the whole
  // 16-bit range, indexes run 0..88, and rounds alternate nibble order.
  std::mt19937 rng(20260614);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::uint8_t> payload(1 + rng() % 4000);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    const auto predictor = static_cast<std::int16_t>(static_cast<int>(rng() % 65536) - 32768);
    const auto index = static_cast<std::uint8_t>(rng() % 89);
    const bool high_first = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round));
    expect_same(payload, predictor, index, high_first);
  }
}

TEST_F(AudioopReference, SpokenSentence) {
  for (const char* tool : {"/usr/bin/espeak-ng", "/usr/bin/sox"}) {
    ASSERT_TRUE(fs::exists(tool)) << tool << " is missing; install espeak-ng and sox (scripts/test does)";
  }
  const std::string d = dir_.string();
  // espeak-ng speaks the sentence to a WAV, sox turns it into raw mono signed 16-bit little-endian
  // at 16 kHz, and the script encodes that into high-first ADPCM.
  ASSERT_EQ(
      std::system(("/usr/bin/espeak-ng -w " + d +
                   "/speech.wav 'Turn the volume down and open the weather for tomorrow.' >/dev/null 2>&1")
                      .c_str()),
      0);
  ASSERT_EQ(std::system(("/usr/bin/sox -q " + d + "/speech.wav -r 16000 -c 1 -b 16 -e signed-integer -L " +
                         d + "/speech.raw")
                            .c_str()),
            0);
  ASSERT_EQ(run("encode " + d + "/speech.raw " + d + "/speech.adpcm"), 0);
  const auto encoded = read_file(dir_ / "speech.adpcm");
  // More than 8000 bytes means more than 16000 samples, over one second at 16 kHz.
  ASSERT_GT(encoded.size(), 8000U);
  expect_same(encoded, 0, 0, true);
  // Cut into 128-byte payloads with the state carried over, as a voice session feeds it.
  const auto ref = reference_decode(encoded, 0, 0);
  std::int16_t predictor = 0;
  std::uint8_t index = 0;
  std::vector<std::int16_t> ours;
  for (std::size_t i = 0; i < encoded.size(); i += 128) {
    const std::span<const std::uint8_t> all(encoded);
    decode_ima_adpcm_into(all.subspan(i, std::min<std::size_t>(128, encoded.size() - i)), predictor, index,
                          true, ours);
  }
  // Matching the one-pass reference shows that the carried state, including a shorter last piece,
  // reproduces one continuous decode.
  EXPECT_EQ(ours, std::vector<std::int16_t>(ref.begin(), ref.end() - 2));
}

}  // namespace
}  // namespace zx::adpcm
