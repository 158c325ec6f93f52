/*
 * Tests resample_phone_audio, which turns little-endian 16-bit PCM of any rate and channel count
 * into 16 kHz mono, and the voice-session handlers that drive the voice host. PhoneVoiceTest sends
 * voice_down, audio_chunk and voice_up through handle_input_message, calling handlers_.check after
 * each message, and moves the fake clock to trigger idle ends. voice_ops reduces the shared log to
 * begin, end and the decoded size of each push, so tests check the whole session sequence at once.
 */
#include "input/phone_voice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "input/input_handlers.hpp"
#include "server/phone_server_state.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"
#include "util/base64.hpp"

#include <unistd.h>

namespace zx {
namespace {

using nlohmann::json;

// Views the string's bytes without copying; the span stays valid only while s lives.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes each sample low byte first. For example, -100 is 0xFF9C and becomes the bytes 0x9C, 0xFF.
std::string pcm(std::initializer_list<std::int16_t> samples) {
  std::string out;
  for (const std::int16_t s : samples) {
    out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
    out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return out;
}

TEST(ResamplePhoneAudio, SizesAndValues) {
  // 3840 bytes at 48 kHz stereo are 960 frames, or 20 ms. At 16 kHz that is 320 mono samples, or
  // 640 bytes.
  EXPECT_EQ(resample_phone_audio(bytes_of(std::string(3840, '\0')), 48000, 2).size(), 640u);
  // 882 bytes of 44.1 kHz mono are 441 samples, or 10 ms, which gives 160 samples, or 320 bytes.
  EXPECT_EQ(resample_phone_audio(bytes_of(std::string(882, '\0')), 44100, 1).size(), 320u);
  // Three bytes hold one whole sample; the trailing byte is dropped.
  EXPECT_EQ(resample_phone_audio(bytes_of(std::string(3, '\x01')), 16000, 1).size(), 2u);
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({100, 301})), 16000, 2), pcm({201}));  // 200.5 rounds away
  // Channels are averaged: -200.5 becomes -201.
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({-100, -301})), 16000, 2), pcm({-201}));
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({5})), 16000, 0), pcm({5}));  // 0 channels reads as 1
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({5})), 16000, 2), "");        // no whole frame
  EXPECT_EQ(resample_phone_audio(bytes_of(std::string()), 48000, 1), "");
  // Rates outside 8000..96000 are clamped, never divided by zero; at least one sample comes out.
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({7})), 0, 1), pcm({7, 7}));  // read as 8 kHz
  // The rate is read as 96 kHz. Two samples shrink six-fold to less than one, and the at-least-one
  // rule keeps one.
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({7, 9})), 1'000'000'000, 1), pcm({7}));
  // Two samples at 8 kHz double to four, or 8 bytes, and the maximum value does not overflow
  // during interpolation.
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({32767, 32767})), 8000, 1).size(), 8u);
  // Halfway points of an upsampled ramp interpolate.
  EXPECT_EQ(resample_phone_audio(bytes_of(pcm({0, 100, 200})), 8000, 1), pcm({0, 50, 100, 150, 200, 200}));
}

// Tones from the sox tool, converted, are still about 1 kHz when sox measures them.
TEST(ResamplePhoneAudio, ToneKeepsItsPitchBySox) {
  // Naming the directory by process id keeps concurrent runs from sharing files. The test needs
  // sox on the PATH.
  const auto dir = std::filesystem::temp_directory_path() / ("zx_resample_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const auto raw = dir / "in.raw";
    // Makes one second of a 1 kHz stereo sine as raw signed 16-bit samples.
    const std::string make = "sox -n -r " + std::to_string(rate) + " -c 2 -b 16 -e signed -t raw '" +
                             raw.string() + "' synth 1 sine 1000 vol 0.5 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "sox could not make a tone";
    std::ifstream in(raw, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string out = resample_phone_audio(bytes_of(input), rate, 2);
    // One second of 16 kHz mono is 16000 samples, or 32000 bytes; the tolerance allows two samples
    // either way.
    EXPECT_NEAR(static_cast<double>(out.size()), 32000.0, 4.0);
    const auto converted = dir / "out.raw";
    std::ofstream(converted, std::ios::binary) << out;
    const std::string stat =
        "sox -r 16000 -c 1 -b 16 -e signed -t raw '" + converted.string() + "' -n stat 2>&1";
    FILE* pipe = ::popen(stat.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
    ::pclose(pipe);
    const auto at = report.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << report;
    // 18 is the length of the label "Rough   frequency:", so parsing starts at the number.
    const double frequency = std::stod(report.substr(at + 18));
    EXPECT_NEAR(frequency, 1000.0, 30.0) << rate;
  }
  std::filesystem::remove_all(dir);
}

class PhoneVoiceTest : public ::testing::Test {
 protected:
  PhoneVoiceTest()
      : calls_(std::make_shared<testing::HostCallLog>()),
        voice_(std::make_shared<testing::RecordingVoiceHost>(calls_)),
        state_(DesktopConfig{}, {}, std::make_shared<testing::RecordingInputHost>(calls_), voice_, clock_,
               "host"),
        worker_{state_, *state_.input_host, true, nullptr},
        handlers_(phone_input_handlers()) {}

  // Every message carries the id "i", so each reply comes back. Calling check after each message
  // applies the idle, limit and config ends without waiting for a loop.
  PhoneReply send(std::uint64_t conn, const std::string& type, json data) {
    auto reply =
        handle_input_message(worker_, handlers_, json{{"type", type}, {"id", "i"}, {"data", data}}, conn);
    handlers_.check(worker_);
    return reply;
  }
  // Push entries record the decoded byte count, so the size after resampling is visible.
  std::vector<std::string> voice_ops() {
    std::vector<std::string> out;
    for (const auto& call : calls_->calls()) {
      const std::string op = call[0];
      if (op == "begin_voice" || op == "end_voice") out.push_back(op);
      if (op == "push_voice_audio")
        out.push_back("push " + std::to_string(decode_base64(call[1].get<std::string>())->size()));
    }
    return out;
  }
  void down(std::uint64_t conn, std::string session = "s",
            json format = {{"sample_rate", 48000}, {"channels", 2}}) {
    EXPECT_EQ(send(conn, "voice_down", {{"session", session}, {"format", format}})->at("type"), "ack");
  }
  // Sends size raw bytes of 0x10, base64-encoded as the handler expects.
  void chunk(std::uint64_t conn, std::size_t size, std::string session = "s") {
    send(conn, "audio_chunk", {{"session", session}, {"bytes", encode_base64(std::string(size, '\x10'))}});
  }

  testing::FakeClock clock_;
  std::shared_ptr<testing::HostCallLog> calls_;
  std::shared_ptr<testing::RecordingVoiceHost> voice_;
  PhoneServerState state_;
  InputWorkerState worker_;
  PhoneInputHandlers handlers_;
};

TEST_F(PhoneVoiceTest, ASessionConvertsChunksAndEndsOnItsRelease) {
  down(1);
  chunk(1, 3840);
  // A voice_up for a different session is ignored, and a second voice_up for an ended session adds
  // no second end_voice.
  send(1, "voice_up", {{"session", "other"}});
  send(1, "voice_up", {{"session", "s"}});
  send(1, "voice_up", {{"session", "s"}});
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "push 640", "end_voice"}));
}

TEST_F(PhoneVoiceTest, BadChunksAreDroppedSilently) {
  down(1, "s", {{"sample_rate", 16000}, {"channels", 1}});
  // At 16 kHz mono, 0 and 1 bytes push nothing, and 3 bytes push one 2-byte sample.
  chunk(1, 0);
  chunk(1, 1);
  chunk(1, 3);
  // 262145 bytes is one over the largest chunk the test accepts elsewhere (262144), and it is
  // dropped without ending the session.
  chunk(1, 262145);
  // Byte fields that do not decode, whether a malformed string or a number, are dropped silently.
  send(1, "audio_chunk", {{"session", "s"}, {"bytes", "QUI"}});
  send(1, "audio_chunk", {{"session", "s"}, {"bytes", 5}});
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "push 2"}));
}

TEST_F(PhoneVoiceTest, AnotherPhonesVoiceDownEndsTheFirstSessionOnce) {
  down(1);
  // The second phone's voice_down ends the first session before beginning its own.
  down(2);
  chunk(1, 100);  // no longer its session
  // Session "s" now belongs to connection 2, so connection 1's voice_up does not end it; ownership
  // depends on the connection as well as the name.
  send(1, "voice_up", {{"session", "s"}});
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "end_voice", "begin_voice"}));
}

TEST_F(PhoneVoiceTest, IdleSessionsEndAfterFourSecondsAndForeignChunksDoNotKeepThemAlive) {
  down(1);
  clock_.advance(3000);
  // Chunks for another session or from another connection do not refresh the idle timer, so the
  // session ends 4000 ms after voice_down.
  chunk(1, 100, "other");
  chunk(2, 100);
  clock_.advance(1000);
  handlers_.check(worker_);
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "end_voice"}));
  // With no session left, periodic checks are no longer requested.
  EXPECT_FALSE(handlers_.wants_periodic_check(worker_));
}

TEST_F(PhoneVoiceTest, TheByteLimitEndsTheSession) {
  {
    // The limits are changed under their mutex, the same one the handlers are expected to read
    // them under.
    std::lock_guard lock(state_.voice_limits_mutex);
    state_.voice_limits.max_bytes = 1000;
  }
  down(1, "s", {{"sample_rate", 16000}, {"channels", 1}});
  chunk(1, 1000);
  // The single extra byte would pass the 1000-byte limit, so the session ends without pushing it.
  chunk(1, 1);
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "push 1000", "end_voice"}));
}

TEST_F(PhoneVoiceTest, EightMebibytesAndOneEndIt) {
  down(1, "s", {{"sample_rate", 16000}, {"channels", 1}});
  // 32 chunks of 262144 bytes make exactly 8 MiB. Advancing 100 ms each time keeps the session
  // well under the idle limit.
  for (int i = 0; i < 32; ++i) {
    chunk(1, 262144);
    clock_.advance(100);
  }
  chunk(1, 1);
  const auto ops = voice_ops();
  // One begin, 32 pushes and one end make 34 entries: the extra byte is never pushed.
  EXPECT_EQ(ops.size(), 34u);
  EXPECT_EQ(ops.back(), "end_voice");
}

TEST_F(PhoneVoiceTest, RefusedBeginKeepsNoSessionAndSwitchingOffEndsOne) {
  voice_->begin_error = "未安装虚拟麦克风";
  down(1);
  // The refused begin leaves no session, so the chunk is not pushed.
  chunk(1, 100);
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice"}));
  voice_->begin_error.reset();
  down(1);
  {
    std::lock_guard lock(state_.config_mutex);
    state_.config.voice_enabled = false;
  }
  // Turning voice off in the config ends the running session at the next check.
  handlers_.check(worker_);
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "begin_voice", "end_voice"}));
}

TEST_F(PhoneVoiceTest, ClosingTheOwningConnectionEndsTheSession) {
  down(1);
  // Closing a connection that owns no session changes nothing.
  handlers_.connection_closed(worker_, 2);
  handlers_.connection_closed(worker_, 1);
  // stopping after the session has ended adds no second end_voice.
  handlers_.stopping(worker_);
  EXPECT_EQ(voice_ops(), (std::vector<std::string>{"begin_voice", "end_voice"}));
}

}  // namespace
}  // namespace zx
