// The voice state machine on its own: frames through a recording sender, lines through a recording sink,
// the time given with every call.
#include "ravelcap/receiver_voice_protocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "model/key_ids.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_receiver.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zx::testing::audio_packet;
using zx::testing::empty_audio_packet;
using zx::testing::IsErr;
using zx::testing::IsOk;
using zx::testing::voice_packet;

// Keeps every written line. broken() is always false, so output never fails in these tests.
class LinesSink final : public LineSink {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  bool broken() const override { return false; }
  std::vector<std::string> lines;
};

// Records "01820100/1000" per frame; answers from a queue of results (default success).
class RecordingSender final : public FrameSender {
 public:
  // Records each frame's first four bytes in lower-case hex plus the time-out, e.g.
  // "01010000/250". Every frame must therefore have at least four bytes.
  int send(std::span<const std::uint8_t> frame, unsigned timeout_ms, int& transferred) override {
    frames.push_back(encode_hex_lower(frame.first(4)) + "/" + std::to_string(timeout_ms));
    int result = 0;
    // Without a queued result, a send succeeds with all 64 bytes transferred.
    transferred = 64;
    // Each send uses up one queued result: 0 is success, a negative value is returned as the
    // error, and a positive value is a short transfer with result 0.
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
      if (result > 0) {  // a positive entry is a short transfer of that many bytes
        transferred = result;
        result = 0;
      }
    }
    return result;
  }
  std::vector<std::string> frames;
  std::deque<int> results;
};

std::vector<std::uint8_t> bytes(std::initializer_list<std::uint8_t> list) {
  return list;
}

// Start time of every test; all times below are offsets from it.
constexpr std::int64_t kT0 = 5'000'000;

class ReceiverVoiceTest : public ::testing::Test {
 public:
  // Each test's protocol begins at kT0, before any command or packet.
  ReceiverVoiceTest() { voice.begin(kT0); }

  // Idle -> streaming through "S", the sync answer and the receiver's start packet at kT0 + 100.
  void stream() {
    ASSERT_THAT(voice.voice_command('S', kT0), IsOk());
    ASSERT_THAT(voice.voice_packet(voice_packet({0x01, 0x08, 0x01, 0x00}), kT0 + 50), IsOk());
    ASSERT_THAT(voice.voice_packet(voice_packet({0x01, 0x01, 0x01, 0x00}), kT0 + 100), IsOk());
    ASSERT_EQ(voice.state(), VoiceState::kStreaming);
    // Clears the output once streaming is reached, so tests see only what follows the start.
    sink.lines.clear();
    sender.frames.clear();
  }

  LinesSink sink;
  CollectorOutput output{sink};
  RecordingSender sender;
  ReceiverVoiceProtocol voice{output, sender};
};

TEST_F(ReceiverVoiceTest, SecondSAndStrayTAreIgnored) {
  // T in idle sends and prints nothing.
  EXPECT_THAT(voice.voice_command('T', kT0), IsOk());
  EXPECT_THAT(sink.lines, IsEmpty());
  EXPECT_THAT(sender.frames, IsEmpty());
  ASSERT_THAT(voice.voice_command('S', kT0), IsOk());
  ASSERT_THAT(voice.voice_command('S', kT0 + 20), IsOk());
  // Both frames come from the first S; the second S, 20 ms later, sends none.
  EXPECT_THAT(sender.frames, ElementsAre("01820100/1000", "01080100/1000"));
  EXPECT_EQ(voice.state(), VoiceState::kHandshakeSent);
}

TEST_F(ReceiverVoiceTest, RemoteRequestStartsHandshakeOnlyWhenItAsks) {
  struct Case {
    std::vector<std::uint8_t> packet;
    bool starts;
  };
  // A 3-byte request starts the handshake, and so does a 7-byte one with byte 6 set to 1. The same
  // request with byte 6 at 0, or a 2-byte one, does not.
  const Case cases[] = {
      {{0x01, 0x82, 0x03}, true},
      {voice_packet({0x01, 0x82, 0x03, 0, 0, 0, 0x01}, 7), true},
      {voice_packet({0x01, 0x82, 0x03}, 7), false},  // p[6] = 0
      {{0x01, 0x82}, false},
  };
  for (const Case& c : cases) {
    // A fresh protocol per case shares the fixture's sink and sender, so each case starts from
    // idle.
    ReceiverVoiceProtocol fresh(output, sender);
    fresh.begin(kT0);
    ASSERT_THAT(fresh.voice_packet(c.packet, kT0), IsOk());
    EXPECT_EQ(fresh.state() == VoiceState::kHandshakeSent, c.starts) << encode_hex_lower(c.packet);
  }
}

TEST_F(ReceiverVoiceTest, AnnounceIsAnsweredInAnyState) {
  // Even in idle the announce is printed padded to 16 bytes and answered with one 1000 ms frame.
  ASSERT_THAT(voice.voice_packet(bytes({0x01, 0x86, 0x02}), kT0), IsOk());
  EXPECT_THAT(
      sink.lines,
      ElementsAre(
          R"j({"type":"debug","event":"voice_packet","phase":0,"code":0,"hex":"01860200000000000000000000000000"})j",
          R"j({"type":"debug","event":"remote_announce","phase":0,"code":0})j",
          R"j({"type":"debug","event":"voice_command","phase":0,"code":0,"hex":"05000101000000000000000000000000"})j"));
  EXPECT_THAT(sender.frames, ElementsAre("05000101/1000"));
  // The answer frame fails with -9, which is returned as a "voice handshake" failure carrying that
  // code.
  sender.results = {-9};
  EXPECT_THAT(voice.voice_packet(bytes({0x01, 0x86, 0x05, 0x07}), kT0),
              IsErr(VoiceFailure{"voice handshake", -9}));
}

TEST_F(ReceiverVoiceTest, StopDuringStreamingRelaysTrailingAudioFor60Ms) {
  stream();
  // T while streaming sends the 250 ms stop frame and moves to stopping, not idle.
  ASSERT_THAT(voice.voice_command('T', kT0 + 200), IsOk());
  EXPECT_EQ(voice.state(), VoiceState::kStopping);
  ASSERT_THAT(voice.voice_packet(audio_packet(7), kT0 + 230), IsOk());
  // Audio after T is still relayed. At 59 ms after T the state stays stopping; at 60 ms it turns
  // idle and the end line is printed.
  ASSERT_THAT(voice.voice_timers(kT0 + 259), IsOk());
  EXPECT_EQ(voice.state(), VoiceState::kStopping);
  ASSERT_THAT(voice.voice_timers(kT0 + 260), IsOk());
  EXPECT_EQ(voice.state(), VoiceState::kIdle);
  EXPECT_THAT(sender.frames, ElementsAre("01010000/250"));
  ASSERT_EQ(sink.lines.size(), 4u);
  EXPECT_EQ(sink.lines[0], R"j({"type":"debug","event":"control_stop","phase":3,"code":0})j");
  EXPECT_EQ(sink.lines[2].substr(0, 40), R"({"type":"audio","interface":3,"hex":"018)");
  EXPECT_EQ(sink.lines[3], R"j({"type":"end"})j");
}

TEST_F(ReceiverVoiceTest, RemoteEndWhileStreamingThenTEndsWithoutFrame) {
  stream();
  // A remote end while streaming sends the stop frame itself and moves to stopping.
  ASSERT_THAT(voice.voice_packet(bytes({0x01, 0x86, 0x00, 0x04}), kT0 + 300), IsOk());
  EXPECT_EQ(voice.state(), VoiceState::kStopping);
  // The later T then reaches idle without sending a second frame.
  ASSERT_THAT(voice.voice_command('T', kT0 + 320), IsOk());
  EXPECT_EQ(voice.state(), VoiceState::kIdle);
  EXPECT_THAT(sender.frames, ElementsAre("01010000/250"));
  EXPECT_THAT(sink.lines, ElementsAre(::testing::HasSubstr("voice_packet"),
                                      R"j({"type":"debug","event":"voice_state","phase":3,"code":0})j",
                                      R"j({"type":"debug","event":"voice_remote_end","phase":3,"code":4})j",
                                      ::testing::HasSubstr("01010000"),
                                      R"j({"type":"debug","event":"control_stop","phase":4,"code":0})j",
                                      R"j({"type":"end"})j"));
}

TEST_F(ReceiverVoiceTest, AudioOutsideATakeIsReportedOnce) {
  ASSERT_THAT(voice.voice_packet(audio_packet(1), kT0), IsOk());
  ASSERT_THAT(voice.voice_packet(audio_packet(2), kT0), IsOk());
  ASSERT_THAT(voice.voice_packet(empty_audio_packet(), kT0), IsOk());
  ASSERT_THAT(voice.voice_packet(voice_packet({0x01, 0x81}, 20), kT0), IsOk());
  // Outside a take only the first ignored audio is printed, with code 64. The later ones, empty or
  // 20 bytes, stay silent.
  EXPECT_THAT(sink.lines, ElementsAre(R"j({"type":"debug","event":"audio_ignored","phase":0,"code":64})j"));
  sink.lines.clear();
  ASSERT_THAT(voice.voice_command('S', kT0), IsOk());
  sink.lines.clear();
  ASSERT_THAT(voice.voice_packet(voice_packet({0x01, 0x81}, 20), kT0), IsOk());
  ASSERT_THAT(voice.voice_packet(voice_packet({0x01, 0x81}, 30), kT0), IsOk());
  // After S the one-time report comes back, once, for the 20-byte packet; the 30-byte one is
  // silent.
  EXPECT_THAT(sink.lines, ElementsAre(R"j({"type":"debug","event":"audio_ignored","phase":1,"code":20})j"));
}

TEST_F(ReceiverVoiceTest, ImplicitStartWithEmptyPacketWaitsForAudio) {
  ASSERT_THAT(voice.voice_command('S', kT0), IsOk());
  sink.lines.clear();
  sender.frames.clear();
  sender.results = {-7};  // the 150 ms acknowledgement times out: printed, the take goes on
  // An empty packet after S starts the take implicitly. The 150 ms acknowledgement fails with -7,
  // that is printed, and start is still printed.
  ASSERT_THAT(voice.voice_packet(empty_audio_packet(), kT0 + 40), IsOk());
  EXPECT_THAT(sender.frames, ElementsAre("01010100/150"));
  EXPECT_THAT(sink.lines,
              ElementsAre(R"j({"type":"debug","event":"audio_started_implicit","phase":1,"code":-1})j",
                          ::testing::HasSubstr("01010100"),
                          R"j({"type":"debug","event":"voice_start_ack_failed","phase":1,"code":-7})j",
                          R"j({"type":"start"})j"));
  sink.lines.clear();
  // The first real audio prints audio_first with code 9, the value given to audio_packet, followed
  // by the audio line.
  ASSERT_THAT(voice.voice_packet(audio_packet(9), kT0 + 60), IsOk());
  EXPECT_THAT(sink.lines, ElementsAre(R"j({"type":"debug","event":"audio_first","phase":3,"code":9})j",
                                      ::testing::HasSubstr(R"("type":"audio")")));
}

TEST_F(ReceiverVoiceTest, FailedKeepaliveAfterImplicitStartWaitsForDeadline) {
  ASSERT_THAT(voice.voice_command('S', kT0), IsOk());
  ASSERT_THAT(voice.voice_packet(audio_packet(1), kT0 + 100), IsOk());
  sender.frames.clear();
  sender.results = {-7};
  // The keep-alive at 120 ms fails with -7. It is printed and the take goes on, with that as the
  // only frame up to 1500 ms.
  ASSERT_THAT(voice.voice_timers(kT0 + 120), IsOk());
  // Audio keeps coming; the next keep-alive is due one second after the 60 s deadline, so none is sent.
  for (std::int64_t t = kT0 + 140; t < kT0 + 1'500; t += 20) {
    ASSERT_THAT(voice.voice_packet(audio_packet(2), t), IsOk());
    ASSERT_THAT(voice.voice_timers(t), IsOk());
  }
  EXPECT_THAT(sender.frames, ElementsAre("010a5445/150"));
  EXPECT_THAT(sink.lines, ::testing::Contains(
                              R"j({"type":"debug","event":"voice_keepalive_failed","phase":3,"code":-7})j"));
}

TEST_F(ReceiverVoiceTest, TakeEndsAt60Seconds) {
  stream();
  std::int64_t t = kT0 + 100;
  // Feeds a packet and a timer call every 20 ms until streaming ends.
  for (; voice.state() == VoiceState::kStreaming; t += 20) {
    ASSERT_THAT(voice.voice_packet(audio_packet(3), t), IsOk());
    ASSERT_THAT(voice.voice_timers(t), IsOk());
  }
  // The last packet handled while streaming is exactly 60000 ms after the start packet.
  EXPECT_EQ(t - 20, kT0 + 100 + 60'000);
  // The time-out line is third from last and the end line last, after the 250 ms stop frame is
  // sent.
  EXPECT_EQ(sink.lines.end()[-3], R"j({"type":"debug","event":"voice_timeout","phase":3,"code":0})j");
  EXPECT_EQ(sink.lines.end()[-1], R"j({"type":"end"})j");
  EXPECT_EQ(sender.frames.back(), "01010000/250");
}

TEST_F(ReceiverVoiceTest, FailuresThatEndTheCollector) {
  struct Case {
    const char* name;
    std::function<VoiceResult(ReceiverVoiceTest&)> act;
    VoiceFailure failure;
  };
  // Each case expects a failure made of the step's label and the failing send's result.
  const Case cases[] = {
      {"open frame gone",
       [](ReceiverVoiceTest& t) {
         t.sender.results = {-4};
         return t.voice.voice_command('S', kT0);
       },
       {"voice command", -4}},
      {"short sync frame",
       [](ReceiverVoiceTest& t) {
         // S's first frame succeeds; the second transfers only 12 bytes, which is reported as -1.
         t.sender.results = {0, 12};
         return t.voice.voice_command('S', kT0);
       },
       {"voice command", -1}},
      {"stop frame for T gone",
       [](ReceiverVoiceTest& t) {
         t.stream();
         t.sender.results = {-4};
         return t.voice.voice_command('T', kT0 + 200);
       },
       {"voice command", -4}},
      {"acknowledgement fails",
       [](ReceiverVoiceTest& t) {
         (void)t.voice.voice_command('S', kT0);
         t.sender.results = {-7};
         return t.voice.voice_packet(voice_packet({0x01, 0x08, 0x01, 0x00}), kT0 + 10);
       },
       {"voice handshake", -7}},
      {"implicit acknowledgement gone",
       [](ReceiverVoiceTest& t) {
         (void)t.voice.voice_command('S', kT0);
         t.sender.results = {-4};
         return t.voice.voice_packet(audio_packet(1), kT0 + 10);
       },
       {"voice handshake", -4}},
      {"keep-alive gone",
       [](ReceiverVoiceTest& t) {
         t.stream();
         t.sender.results = {-4};
         return t.voice.voice_timers(kT0 + 120);
       },
       {"voice keepalive", -4}},
      {"stop after no audio gone",
       [](ReceiverVoiceTest& t) {
         t.stream();
         // At kT0 + 2101, with no audio since the start packet at kT0 + 100, the first frame
         // succeeds and the second fails with -4, reported as a stop failure.
         t.sender.results = {0, -4};
         return t.voice.voice_timers(kT0 + 2'101);
       },
       {"voice stop", -4}},
      {"idle sync gone",
       [](ReceiverVoiceTest& t) {
         t.sender.results = {-4};
         // With nothing else happening, a timer call 10 s after begin sends an idle sync, which
         // fails here.
         return t.voice.voice_timers(kT0 + 10'000);
       },
       {"idle sync", -4}},
      {"remote end stop gone",
       [](ReceiverVoiceTest& t) {
         t.stream();
         t.sender.results = {-4};
         // A remote end while streaming fails on its stop frame and is labelled a handshake
         // failure.
         return t.voice.voice_packet(bytes({0x01, 0x86, 0x00}), kT0 + 200);
       },
       {"voice handshake", -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiverVoiceTest& fixture = *this;
    // One fixture serves every case: begin(kT0) is called again and the queue emptied, while sink
    // lines and recorded frames keep growing across cases.
    fixture.voice.begin(kT0);
    fixture.sender.results.clear();
    EXPECT_THAT(c.act(fixture), IsErr(c.failure));
  }
}

}  // namespace
}  // namespace zx
