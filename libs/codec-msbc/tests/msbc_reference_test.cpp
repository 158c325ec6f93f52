// Checks the decoder against the system's SBC tools: real mSBC frames from the reference encoder,
// carried as the remote carries them (H2 header, 60-byte packets, 20-byte voice reports), must decode
// to the reference decoder's output within 1 LSB per sample, and the CRC must accept every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "msbc/msbc_frame.hpp"
#include "msbc/msbc_reports.hpp"
#include "msbc/sbc_crc.hpp"

namespace zx::msbc {
namespace {

namespace fs = std::filesystem;

// Speech, a full-band sine sweep, and full-scale white noise (largest scale factors, clipping).
constexpr const char* kStreams[] = {"speech", "sweep", "noise"};
// Absolute paths, checked once per suite; if any is absent, every test fails in SetUp with the
// install hint rather than being skipped.
constexpr const char* kTools[] = {"/usr/bin/sbcenc", "/usr/bin/sbcdec", "/usr/bin/espeak-ng", "/usr/bin/sox"};

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// callers below treat as having no frames or samples.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Shell exit status as returned by std::system; callers treat anything but 0 as failure.
int run(const std::string& command) {
  return std::system(command.c_str());
}

// Sun .au with 16-bit big-endian PCM: header length at bytes 4..7.
std::vector<std::int16_t> read_au_pcm16(const fs::path& path) {
  const auto bytes = read_file(path);
  std::vector<std::int16_t> samples;
  if (bytes.size() < 24) return samples;
  // The data offset is a big-endian 32-bit value; for example, bytes 00 00 00 18 give 24, so the
  // first sample is bytes 24 and 25.
  const std::size_t offset =
      (std::size_t{bytes[4]} << 24) | (std::size_t{bytes[5]} << 16) | (std::size_t{bytes[6]} << 8) | bytes[7];
  // Samples are big-endian and a trailing odd byte is ignored; the encoding field is not checked,
  // only 16-bit data is expected.
  for (std::size_t i = offset; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>((bytes[i] << 8) | bytes[i + 1]));
  }
  return samples;
}

// Reference streams are built once per suite into a temporary directory and shared by all tests
// through static members; SetUp only checks that this worked.
class MsbcReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : kTools) {
      if (!fs::exists(tool)) {
        missing_ =
            std::string(tool) + " is missing; install sbc-tools, espeak-ng and sox (scripts/test does)";
        return;
      }
    }
    // The process id in the directory name keeps concurrent runs of the test binary apart.
    dir_ = fs::temp_directory_path() / ("zx-msbc-ref-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const std::string d = dir_.string();
    // A real spoken sentence at 16 kHz mono, then a sine sweep to reach every subband.
    ok_ = run("/usr/bin/espeak-ng -w " + d +
              "/speech.wav 'Open the door, then turn on the kitchen lights and "
              "play some quiet music. Seven, eight, nine.' >/dev/null 2>&1") == 0 &&
          run("/usr/bin/sox -q " + d + "/speech.wav -r 16000 -c 1 -b 16 -e signed-integer " + d +
              "/speech.au") == 0 &&
          run("/usr/bin/sox -q -n -r 16000 -c 1 -b 16 -e signed-integer " + d +
              "/sweep.au synth 2 sine 50-7900 vol 0.9") == 0 &&
          run("/usr/bin/sox -q -n -r 16000 -c 1 -b 16 -e signed-integer " + d +
              "/noise.au synth 1 whitenoise vol 1.0") == 0;
    for (const char* name : kStreams) {
      const std::string base = d + "/" + name;
      // Each source is encoded as mSBC and decoded by the reference decoder into .ref.au; ok_
      // stays false once any step fails.
      ok_ = ok_ && run("/usr/bin/sbcenc -m " + base + ".au > " + base + ".msbc") == 0 &&
            run("/usr/bin/sbcdec -m -f " + base + ".ref.au " + base + ".msbc") == 0;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // dir_ stays empty when a tool was missing; the error_code overload keeps a failed removal
    // from throwing.
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    ASSERT_TRUE(missing_.empty()) << missing_;
    ASSERT_TRUE(ok_) << "could not make the reference streams in " << dir_;
  }

  static std::vector<std::vector<std::uint8_t>> frames(const char* name) {
    const auto bytes = read_file(dir_ / (std::string(name) + ".msbc"));
    std::vector<std::vector<std::uint8_t>> out;
    // Relies on the .msbc file being bare frames back to back; a trailing partial frame is
    // dropped.
    for (std::size_t i = 0; i + kMsbcFrameBytes <= bytes.size(); i += kMsbcFrameBytes) {
      out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + kMsbcFrameBytes));
    }
    return out;
  }
  static std::vector<std::int16_t> reference(const char* name) {
    return read_au_pcm16(dir_ / (std::string(name) + ".ref.au"));
  }

  static inline std::string missing_;
  static inline bool ok_ = false;
  static inline fs::path dir_;
};

// Packet n goes out as three 20-byte reports on report id 6 + n % 3; with `interleave`, the pieces of
// two packets on different report ids alternate, which the per-id buffers must sort out.
std::vector<std::int16_t> decode_as_reports(const std::vector<std::vector<std::uint8_t>>& frames,
                                            bool interleave, std::uint32_t& dropped) {
  struct Report {
    std::uint8_t id;
    std::vector<std::uint8_t> payload;
  };
  std::vector<std::vector<Report>> per_packet;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    std::vector<std::uint8_t> packet;
    // Sequence numbers run n mod 4 through h2_header, so consecutive packets never show a gap.
    const auto header = h2_header(static_cast<std::uint8_t>(n));
    packet.insert(packet.end(), header.begin(), header.end());
    packet.insert(packet.end(), frames[n].begin(), frames[n].end());
    // Header, 57-byte frame and one padding byte make the 60 bytes that split into three 20-byte
    // reports.
    packet.push_back(0x00);
    std::vector<Report> reports;
    for (std::size_t i = 0; i < kMsbcPacketBytes; i += 20) {
      reports.push_back({static_cast<std::uint8_t>(6 + n % 3),
                         {packet.begin() + static_cast<std::ptrdiff_t>(i),
                          packet.begin() + static_cast<std::ptrdiff_t>(i + 20)}});
    }
    per_packet.push_back(std::move(reports));
  }
  std::vector<Report> order;
  // With interleave the pieces go p0a, p1a, p0b, p1b, p0c, p1c. Packets n and n+1 differ mod 3, so
  // their report ids differ. Packets still complete in order, so the shared sequence counter and
  // synthesis history see them in order.
  for (std::size_t n = 0; n < per_packet.size(); n += interleave ? 2 : 1) {
    for (std::size_t piece = 0; piece < 3; ++piece) {
      order.push_back(per_packet[n][piece]);
      // In interleaved mode an odd last packet goes out alone.
      if (interleave && n + 1 < per_packet.size()) order.push_back(per_packet[n + 1][piece]);
    }
  }
  MsbcReportStream stream;
  std::vector<std::uint8_t> audio;
  dropped = 0;
  for (const auto& report : order) {
    const auto chunk = decode_msbc_voice_report(stream, report.id, report.payload);
    audio.insert(audio.end(), chunk.audio.begin(), chunk.audio.end());
    dropped += chunk.dropped_frames;
  }
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
    // Reassembles the little-endian PCM bytes of the chunks into samples.
    samples.push_back(static_cast<std::int16_t>(audio[i] | (audio[i + 1] << 8)));
  }
  return samples;
}

void expect_within_one_lsb(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref) {
  // This ASSERT returns only from this helper. Equal lengths also require the reference decoder to
  // produce 120 samples for every frame.
  ASSERT_EQ(ours.size(), ref.size());
  std::size_t worst_index = 0;
  int worst = 0;
  std::size_t exact = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int diff = std::abs(int{ours[i]} - int{ref[i]});
    exact += diff == 0 ? 1 : 0;
    if (diff > worst) {
      worst = diff;
      worst_index = i;
    }
  }
  // Only the worst sample is reported; the count of exact matches goes into the test's recorded
  // properties.
  EXPECT_LE(worst, 1) << "sample " << worst_index << ": ours " << ours[worst_index] << ", reference "
                      << ref[worst_index];
  ::testing::Test::RecordProperty("identical_samples",
                                  std::to_string(exact) + "/" + std::to_string(ours.size()));
}

TEST_F(MsbcReference, CrcAcceptsEveryEncodedFrame) {
  for (const char* name : kStreams) {
    const auto all = frames(name);
    // Requiring more than 100 frames per stream keeps an empty or cut-short encoder output from
    // passing vacuously.
    ASSERT_GT(all.size(), 100U);
    for (std::size_t n = 0; n < all.size(); ++n) {
      const auto& f = all[n];
      // The CRC covers the two reserved bytes and the four scale-factor bytes, skipping the sync
      // word and the CRC byte itself.
      const std::uint8_t covered[] = {f[1], f[2], f[4], f[5], f[6], f[7]};
      ASSERT_EQ(sbc_crc8(covered), f[3]) << name << " frame " << n;
    }
  }
}

TEST_F(MsbcReference, ReportsDecodeLikeTheReferenceDecoder) {
  for (const char* name : kStreams) {
    for (const bool interleave : {false, true}) {
      SCOPED_TRACE(std::string(name) + (interleave ? " interleaved" : " in order"));
      std::uint32_t dropped = 0;
      const auto ours = decode_as_reports(frames(name), interleave, dropped);
      // The encoder's stream has no gaps and every frame is valid, so any dropped frame means
      // reassembly went wrong.
      EXPECT_EQ(dropped, 0U);
      expect_within_one_lsb(ours, reference(name));
    }
  }
}

TEST_F(MsbcReference, FrameDecoderMatchesReferenceDecoder) {
  const auto all = frames("speech");
  // One state is kept across the whole stream, as the reference decoder keeps its history.
  SbcSynthesisState state;
  std::vector<std::int16_t> ours;
  std::array<std::int16_t, kMsbcSamplesPerFrame> pcm{};
  for (const auto& f : all) {
    ASSERT_TRUE(decode_msbc_frame(f, state, pcm).has_value());
    ours.insert(ours.end(), pcm.begin(), pcm.end());
  }
  expect_within_one_lsb(ours, reference("speech"));
}

}  // namespace
}  // namespace zx::msbc
