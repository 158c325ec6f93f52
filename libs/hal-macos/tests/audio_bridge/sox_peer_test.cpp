// sox as the peer: a tone sox made goes through the feed at +6 dB in 20 ms blocks (one carrying a stray
// byte), is played by the twin's queue, and sox measures what came out against what went in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio_bridge/audio_bridge.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSox = "/usr/bin/sox";
constexpr std::size_t kBlockBytes = 640;  // 20 ms
constexpr std::size_t kStrayBlock = 10;

std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

// A figure of "sox … -n stat" ("RMS     amplitude:", "Rough   frequency:").
std::optional<double> stat_figure(const std::string& stat, const std::string& label) {
  const std::size_t at = stat.find(label);
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stod(stat.substr(at + label.size()));
  } catch (...) {
    return std::nullopt;
  }
}

std::string sox_stat(const fs::path& raw) {
  return run_capture(std::string(kSox) + " -t raw -r 16000 -e signed-integer -b 16 -c 1 " + raw.string() +
                     " -n stat 2>&1");
}

TEST(SoxPeer, ATonePushedAtSixDecibelsComesOutTwiceAsLoudAtItsPitch) {
  ASSERT_TRUE(fs::exists(kSox)) << "sox is missing; scripts/setup installs it";
  const fs::path dir = fs::temp_directory_path() / ("zx-audio-bridge-sox-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path tone = dir / "tone.raw";
  const fs::path out = dir / "played.raw";
  ASSERT_EQ(std::system((std::string(kSox) + " -q -n -r 16000 -c 1 -b 16 -e signed-integer -t raw " +
                         tone.string() + " synth 2 sine 440 vol 0.25")
                            .c_str()),
            0);
  std::ifstream in(tone, std::ios::binary);
  const std::vector<std::uint8_t> pcm{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(pcm.size(), 64000u);

  SimAudioHal hal;
  hal.set_devices({{40, "ZentravoxAudioDevice_UID", "Zentravox Microphone", audio_buffer_list_bytes({2})}});
  hal.set_default_input(20);
  testing::FakeClock clock;
  AudioBridge bridge(hal, clock);
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 6.0f).has_value());
  for (std::size_t block = 0; block * kBlockBytes < pcm.size(); ++block) {
    std::vector<std::uint8_t> bytes(pcm.begin() + static_cast<std::ptrdiff_t>(block * kBlockBytes),
                                    pcm.begin() + static_cast<std::ptrdiff_t>((block + 1) * kBlockBytes));
    if (block == kStrayBlock) bytes.push_back(0x5A);
    ASSERT_TRUE(bridge.push_feed_pcm(bytes));
    if (block % 2 == 1) hal.pump(1);  // one 40 ms buffer per two blocks: the queue keeps pace
  }
  hal.pump(kFeedBufferCount + 2);
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());

  // The start's silent buffers first, then the tone.
  const std::string played = hal.played().substr(kFeedBufferCount * kFeedBufferBytes, pcm.size());
  ASSERT_EQ(played.size(), pcm.size());
  std::ofstream(out, std::ios::binary) << played;

  const std::string before = sox_stat(tone);
  const std::string after = sox_stat(out);
  const auto rms_in = stat_figure(before, "RMS     amplitude:");
  const auto rms_out = stat_figure(after, "RMS     amplitude:");
  const auto pitch = stat_figure(after, "Rough   frequency:");
  ASSERT_TRUE(rms_in && rms_out && pitch) << before << after;
  EXPECT_NEAR(*rms_out / *rms_in, 2.0, 0.02) << after;
  EXPECT_NEAR(*pitch, 440.0, 5.0) << after;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace zx
