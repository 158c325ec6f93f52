/*
 * Drives the mSBC voice path through decode_msbc_reports, with one MsbcVoiceState per test and a
 * millisecond time passed on every call. A start on the microphone control report opens a take.
 * Voice reports on ids 6, 7 and 8 carry headed packets, possibly split over several reports, kept
 * in a per-id buffer until a whole frame decodes to audio. A stop request or the voice key's
 * release only sets a deadline. msbc_voice_should_end decides from the timers when the take ends,
 * and end_msbc_voice closes it.
 */
#include "hid/msbc_voice.hpp"

#include <gtest/gtest.h>

#include "hid/report_descriptor.hpp"
#include "hid_test_util.hpp"
#include "msbc_test_frames.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using msbc::test::make_frame;
using msbc::test::make_packet;

// Two bytes of audio per 16-bit sample.
constexpr std::size_t kFrameAudioBytes = msbc::kMsbcSamplesPerFrame * 2;

// A keyboard on report 1 beside the voice reports.
constexpr std::string_view kRemoteDescriptor =
    "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 06 75 08 15 00 26 FF 00 19 00 2A FF 00 81 00 C0";

Bytes keyboard(std::uint8_t usage) {
  return {0, 0, usage, 0, 0, 0, 0, 0};
}

class MsbcVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.key_map = *parse_report_descriptor(test::hex(kRemoteDescriptor));
    state_.voice_enabled = true;
  }
  AtvVoiceStep report(std::uint8_t id, const Bytes& payload, std::uint64_t now) {
    return decode_msbc_reports(state_, id, payload, now);
  }
  // Payload 0x01 on the control report asks for a start.
  AtvVoiceStep start(std::uint64_t now) { return report(kMsbcMicControlReport, {0x01}, now); }

  MsbcVoiceState state_;
};

TEST_F(MsbcVoice, PacketSplitOverThreeReportsGivesOneFrame) {
  ASSERT_EQ(start(1000).voice_change, kVoiceStarts);
  EXPECT_TRUE(state_.active);
  EXPECT_EQ(state_.started_ms, 1000u);
  // Only the third part completes the packet and yields audio; the first two are buffered.
  const Bytes packet = make_packet(0, make_frame(7));
  const Bytes a(packet.begin(), packet.begin() + 20), b(packet.begin() + 20, packet.begin() + 40),
      c(packet.begin() + 40, packet.end());
  EXPECT_TRUE(report(6, a, 1010).empty());
  EXPECT_TRUE(report(6, b, 1020).empty());
  const AtvVoiceStep step = report(6, c, 1030);
  EXPECT_EQ(step.audio.size(), kFrameAudioBytes);
  EXPECT_EQ(step.dropped_frames, 0u);
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_TRUE(step.messages.empty());
  // last_audio_ms takes the time of the report that arrived last.
  EXPECT_TRUE(state_.audio_seen);
  EXPECT_EQ(state_.last_audio_ms, 1030u);
}

TEST_F(MsbcVoice, SequenceGapAndBadPacketsCountDroppedFrames) {
  start(0);
  EXPECT_EQ(report(7, make_packet(0, make_frame(1)), 10).dropped_frames, 0u);
  const AtvVoiceStep gap = report(7, make_packet(2, make_frame(2)), 20);  // 0x08 then 0xC8
  // Sequence 0 then 2: one packet is missing, and the new frame still decodes.
  EXPECT_EQ(gap.dropped_frames, 1u);
  EXPECT_EQ(gap.audio.size(), kFrameAudioBytes);

  // A good packet, 60 bytes whose byte 2 is not the sync word, then the start of a headed packet.
  Bytes bytes = make_packet(3, make_frame(3));
  bytes.insert(bytes.end(), 60, 0x11);
  const Bytes next = make_packet(0, make_frame(4));
  bytes.insert(bytes.end(), next.begin(), next.begin() + 20);
  const AtvVoiceStep mixed = report(8, bytes, 30);
  EXPECT_EQ(mixed.audio.size(), kFrameAudioBytes);
  // The 60 bad bytes count as one dropped frame and reset last_sequence. The trailing 20 headed
  // bytes stay buffered for the next report.
  EXPECT_EQ(mixed.dropped_frames, 1u);
  EXPECT_EQ(state_.stream.last_sequence, std::nullopt);    // the bad packet had no header
  EXPECT_EQ(state_.stream.packet_buffers[2].size(), 20u);  // kept: it starts with a header
  const AtvVoiceStep rest = report(8, Bytes(next.begin() + 20, next.end()), 40);
  EXPECT_EQ(rest.audio.size(), kFrameAudioBytes);
  // No drop, because with last_sequence unknown there is nothing to compare the sequence against.
  EXPECT_EQ(rest.dropped_frames, 0u);

  Bytes junk_after_bad = make_packet(1, make_frame(5));
  junk_after_bad.insert(junk_after_bad.end(), 60, 0x22);
  junk_after_bad.insert(junk_after_bad.end(), 10, 0x33);
  // The 60 bytes of junk count as one drop; the final 10 bytes have no header and are discarded.
  EXPECT_EQ(report(8, junk_after_bad, 50).dropped_frames, 1u);
  EXPECT_TRUE(state_.stream.packet_buffers[2].empty());  // cleared: the rest has no header
}

TEST_F(MsbcVoice, DataWithoutHeaderOnAnEmptyBufferIsIgnored) {
  start(0);
  // Non-header data arriving on an empty buffer is neither kept nor counted as a drop.
  const AtvVoiceStep step = report(6, Bytes(20, 0x55), 5);
  EXPECT_TRUE(step.empty());
  EXPECT_TRUE(state_.stream.packet_buffers[0].empty());
  EXPECT_TRUE(state_.audio_seen);  // the report still counts as audio for the quiet timers
}

// A repeated start is a no-op. A stop sets the deadline 200 ms ahead, from 200 to 400, and a
// repeated stop leaves it unchanged. A start after a stop restarts the take with end_first and a
// fresh state. Empty or unknown control payloads are ignored.
TEST_F(MsbcVoice, MicrophoneControl) {
  ASSERT_EQ(start(100).voice_change, kVoiceStarts);
  EXPECT_FALSE(start(150).end_first);
  EXPECT_TRUE(start(150).empty());  // a second start during the take does nothing

  EXPECT_TRUE(report(kMsbcMicControlReport, {0x00}, 200).empty());
  EXPECT_TRUE(state_.stop_pending);
  EXPECT_EQ(state_.stop_deadline_ms, 400u);
  EXPECT_TRUE(report(kMsbcMicControlReport, {0x00}, 300).empty());
  EXPECT_EQ(state_.stop_deadline_ms, 400u);  // asked once

  report(6, make_packet(1, make_frame(4)), 250);
  const AtvVoiceStep restart = start(320);
  EXPECT_TRUE(restart.end_first);
  EXPECT_EQ(restart.voice_change, kVoiceStarts);
  EXPECT_FALSE(state_.stop_pending);
  EXPECT_FALSE(state_.audio_seen);
  EXPECT_EQ(state_.stream.last_sequence, std::nullopt);
  EXPECT_EQ(state_.started_ms, 320u);

  EXPECT_TRUE(report(kMsbcMicControlReport, {}, 330).empty());
  EXPECT_TRUE(report(kMsbcMicControlReport, {0x02}, 330).empty());
  EXPECT_TRUE(state_.active);
  // now + 200 would overflow, so the deadline is held at the largest uint64 value instead of
  // wrapping.
  EXPECT_EQ(report(kMsbcMicControlReport, {0x00}, ~std::uint64_t{0} - 5).voice_change, kVoiceUnchanged);
  EXPECT_EQ(state_.stop_deadline_ms, ~std::uint64_t{0});  // saturates
}

TEST_F(MsbcVoice, VoiceKeyReleaseRequestsTheStopAndIsNoKeyEvent) {
  start(0);
  // The voice key is swallowed during a take. Its release sets the stop deadline to 50 + 200 =
  // 250.
  const AtvVoiceStep press = report(1, keyboard(0x3E), 10);  // usage 62
  EXPECT_TRUE(press.key_events.empty());
  EXPECT_FALSE(state_.stop_pending);
  const AtvVoiceStep release = report(1, keyboard(0), 50);
  EXPECT_TRUE(release.key_events.empty());
  EXPECT_TRUE(state_.stop_pending);
  EXPECT_EQ(state_.stop_deadline_ms, 250u);

  // Other keys still pass as ordinary key events during the take.
  const AtvVoiceStep other = report(1, keyboard(0x28), 60);
  ASSERT_EQ(other.key_events.size(), 1u);
  EXPECT_EQ(other.key_events[0], (HidKeyEvent{"hid:7:40", true}));
  EXPECT_TRUE(report(3, keyboard(0x29), 70).empty());  // a report id the map does not know
}

// With voice disabled, starts and audio are ignored and audio_seen stays false. The voice key
// passes as an ordinary key and requests no stop.
TEST_F(MsbcVoice, VoiceDisabled) {
  state_.voice_enabled = false;
  EXPECT_TRUE(start(0).empty());
  EXPECT_FALSE(state_.active);
  EXPECT_TRUE(report(6, make_packet(0, make_frame(1)), 10).empty());
  EXPECT_FALSE(state_.audio_seen);
  const AtvVoiceStep press = report(1, keyboard(0x3E), 20);
  const AtvVoiceStep release = report(1, keyboard(0), 30);
  EXPECT_EQ(press.key_events, (std::vector<HidKeyEvent>{{"hid:7:62", true}}));
  EXPECT_EQ(release.key_events, (std::vector<HidKeyEvent>{{"hid:7:62", false}}));
  EXPECT_FALSE(state_.stop_pending);
}

TEST_F(MsbcVoice, EndDropsTheTake) {
  // With no take open, ending changes nothing.
  EXPECT_EQ(end_msbc_voice(state_).voice_change, kVoiceUnchanged);
  start(0);
  const Bytes packet = make_packet(0, make_frame(9));
  report(6, Bytes(packet.begin(), packet.begin() + 30), 10);
  report(kMsbcMicControlReport, {0x00}, 20);
  // Ending mid-packet with a stop pending gives kVoiceEnds without end_first and no audio. It
  // empties the buffer and clears the pending stop.
  const AtvVoiceStep end = end_msbc_voice(state_);
  EXPECT_EQ(end.voice_change, kVoiceEnds);
  EXPECT_FALSE(end.end_first);
  EXPECT_TRUE(end.audio.empty());
  EXPECT_FALSE(state_.active);
  EXPECT_FALSE(state_.stop_pending);
  EXPECT_TRUE(state_.stream.packet_buffers[0].empty());
  EXPECT_TRUE(report(6, packet, 30).empty());  // no take: ignored
}

// With a stop pending, the take ends at once if no audio was seen. Otherwise it ends when the last
// audio is over 80 ms old or now is past the deadline. Without a stop, it ends when audio is over
// 500 ms old, or when no audio arrived within 2000 ms of the start. Every limit is strict, so 80,
// 500 and 2000 exactly do not end.
TEST(MsbcVoiceQuiet, WhenTheHostEndsTheTake) {
  struct Case {
    const char* name;
    bool stop_pending;
    bool audio_seen;
    std::uint64_t last_audio_ms;
    std::uint64_t now_ms;
    bool ends;
  };
  // Take started at 1000; a stop, when pending, was asked at 1100 (deadline 1300).
  const Case cases[] = {
      {"stop, no audio: at once", true, false, 0, 1100, true},
      {"stop, audio 80 ms old", true, true, 1150, 1230, false},
      {"stop, audio 81 ms old", true, true, 1150, 1231, true},
      {"stop, audio flowing past the deadline", true, true, 1290, 1301, true},
      {"stop, audio flowing at the deadline", true, true, 1290, 1300, false},
      {"audio 500 ms old", false, true, 1200, 1700, false},
      {"audio 501 ms old", false, true, 1200, 1701, true},
      {"no audio 2000 ms after the start", false, false, 0, 3000, false},
      {"no audio 2001 ms after the start", false, false, 0, 3001, true},
  };
  for (const Case& c : cases) {
    MsbcVoiceState state;
    state.active = true;
    state.started_ms = 1000;
    state.stop_pending = c.stop_pending;
    state.stop_deadline_ms = 1300;
    state.audio_seen = c.audio_seen;
    state.last_audio_ms = c.last_audio_ms;
    EXPECT_EQ(msbc_voice_should_end(state, c.now_ms), c.ends) << c.name;
  }
  // A default state has no take open and never ends, however late the time.
  EXPECT_FALSE(msbc_voice_should_end(MsbcVoiceState{}, 1'000'000));
}

}  // namespace
}  // namespace zx
