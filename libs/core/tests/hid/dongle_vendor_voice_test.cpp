/*
 * Drives the vendor receiver's voice path through decode_dongle_report, with one VendorVoiceState
 * per test. Microphone control reports open and close a take, voice reports carry each 40-byte
 * frame in three 20-byte pieces, and keyboard reports either pass keys on or act as the microphone
 * key. Each call returns an AtvVoiceStep. The tests check its audio, dropped-frame count, outgoing
 * messages and voice change together with the state's fields. Expected audio comes from a separate
 * fresh decoder, so the tests follow whatever the codec produces.
 */
#include "hid/dongle_vendor_voice.hpp"

#include <gtest/gtest.h>

#include <random>

#include "hid/report_descriptor.hpp"
#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<HidKeyEvent>;
using Messages = std::vector<Bytes>;

// A 40-byte receiver frame that a fresh decoder accepts, found rather than written down so the tests do
// not depend on the codec's internals.
g7221::VendorFrame find_frame(bool decodable) {
  // A fixed seed makes the search repeatable, so every run finds the same frame.
  std::mt19937 rng(1234);
  // Up to 10000 random frames are tried. A fresh decoder per attempt keeps one attempt from
  // influencing the next.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    g7221::VendorFrame frame{};
    for (auto& byte : frame) byte = static_cast<uint8_t>(rng());
    g7221::G7221Decoder decoder;
    // With decodable false this returns the first frame the decoder refuses instead.
    if (g7221::decode_g7221_vendor_frame(decoder, frame).has_value() == decodable) return frame;
  }
  // Fails the test but still returns a value-initialised frame so the fixture can be built.
  ADD_FAILURE() << "no such frame found";
  return {};
}

// Expected audio is the frame decoded by a fresh decoder, with each 16-bit sample written low byte
// first; the tests' 640 bytes are 320 samples.
Bytes audio_of(const g7221::VendorFrame& frame) {
  g7221::G7221Decoder decoder;
  const auto samples = g7221::decode_g7221_vendor_frame(decoder, frame);
  Bytes audio;
  // value() throws if the frame does not decode, so only decodable frames may be passed.
  for (int16_t s : samples.value()) {
    audio.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
    audio.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return audio;
}

// The three 20-byte pieces of a frame as the remote sends them.
std::array<Bytes, 3> pieces_of(uint16_t number, const g7221::VendorFrame& frame) {
  // Each piece is 20 bytes: the frame number little-endian in bytes 0-1 and the piece index in
  // byte 2. Frame number 0x1234, for example, gives bytes 34 12 followed by the index.
  std::array<Bytes, 3> pieces;
  for (uint8_t index = 0; index < 3; ++index) {
    Bytes& piece = pieces[index];
    piece.assign(20, 0);
    piece[0] = static_cast<uint8_t>(number);
    piece[1] = static_cast<uint8_t>(number >> 8);
    piece[2] = index;
  }
  // Payload starts at byte 4: piece 0 carries frame bytes 0-15 and piece 1 bytes 16-31. Piece 2
  // carries the last 8 bytes at its positions 4-11.
  std::copy(frame.begin(), frame.begin() + 16, pieces[0].begin() + 4);
  std::copy(frame.begin() + 16, frame.begin() + 32, pieces[1].begin() + 4);
  std::copy(frame.begin() + 32, frame.end(), pieces[2].begin() + 4);
  // Piece 2 repeats the frame number at bytes 14-15 and piece 1's bytes 16-19 at its own 16-19.
  // The decoder compares these copies, as CopiesInPieceTwoMustMatch shows.
  pieces[2][14] = pieces[2][0];
  pieces[2][15] = pieces[2][1];
  std::copy(pieces[1].begin() + 16, pieces[1].end(), pieces[2].begin() + 16);
  return pieces;
}

// Two fixed lead bytes and the request byte at index 2. The tests use 1 and 0 as requests; 2 and a
// changed second byte are ignored.
Bytes control(uint8_t request) {
  Bytes report(20, 0);
  report[0] = 0x82;
  report[1] = 0x03;
  report[2] = request;
  return report;
}

// Keyboard report 1 of the receiver with one key in the first array slot.
Bytes keyboard(uint8_t usage) {
  // Layout: modifier byte, constant byte, then six array slots.
  return {0, 0, usage, 0, 0, 0, 0, 0};
}

class VendorVoice : public testing::Test {
 protected:
  // Every test starts with a decoder present, the receiver's key map parsed and voice enabled.
  // VoiceIgnoredWithoutDecoderOrTake resets the decoder to test its absence.
  void SetUp() override {
    state_.decoder.emplace();
    state_.key_map = *parse_report_descriptor(hex(test::kVendorReceiver));
    state_.voice_enabled = true;
  }

  AtvVoiceStep report(uint8_t report_id, const Bytes& payload) {
    return decode_dongle_report(state_, report_id, payload);
  }

  // ASSERT_EQ in a helper only returns from the helper, so a failed start does not stop the
  // calling test by itself.
  void start() {
    const auto step = report(kVendorMicControlReport, control(1));
    ASSERT_EQ(step.voice_change, kVoiceStarts);
  }

  // Sends a frame's pieces; returns the sum of dropped frames and the audio of the three steps.
  std::pair<uint32_t, Bytes> send_frame(uint16_t number, const g7221::VendorFrame& frame) {
    uint32_t dropped = 0;
    Bytes audio;
    // Pieces go in order 0, 1, 2. Dropped counts from the three steps are added, so a refused
    // frame is counted whichever step reports it.
    for (const Bytes& piece : pieces_of(number, frame)) {
      const auto step = report(kVendorVoiceReport, piece);
      dropped += step.dropped_frames;
      audio.insert(audio.end(), step.audio.begin(), step.audio.end());
    }
    return {dropped, audio};
  }

  VendorVoiceState state_;
  // Declared after state_ and so built after it; each test searches for its frame afresh.
  const g7221::VendorFrame good_ = find_frame(true);
};

// A repeated frame number counts as old: each of its three pieces adds one drop, lost_frames keeps
// the same total, and no pieces stay buffered.
TEST_F(VendorVoice, FrameDecodedThenRepeatedFrameIsThreeLost) {
  start();
  auto [dropped, audio] = send_frame(5, good_);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(audio, audio_of(good_));
  EXPECT_EQ(audio.size(), 640u);

  // Frame number 5 again, the same as the last accepted one.
  std::tie(dropped, audio) = send_frame(5, good_);
  EXPECT_EQ(dropped, 3u);
  EXPECT_TRUE(audio.empty());
  EXPECT_EQ(state_.lost_frames, 3u);
  EXPECT_TRUE(state_.pieces.empty());
}

// 5 to 7 skips one number and 7 to 300 skips 292, yet each gap counts as one dropped frame. The
// new frame still decodes, and last_frame records the newest number.
TEST_F(VendorVoice, AGapCountsOneLostFrameWhateverItsSize) {
  start();
  send_frame(5, good_);
  auto [dropped, audio] = send_frame(7, good_);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(audio.size(), 640u);
  std::tie(dropped, audio) = send_frame(300, good_);
  EXPECT_EQ(dropped, 1u);
  EXPECT_EQ(audio.size(), 640u);
  EXPECT_EQ(state_.last_frame, 300);
}

// 0x0000 directly follows 0xFFFF after wrapping, so nothing is dropped. 0x8000 is exactly half the
// number space ahead and is treated as old.
TEST_F(VendorVoice, FrameNumbersWrapAt16Bits) {
  start();
  send_frame(0xFFFF, good_);
  auto [dropped, audio] = send_frame(0x0000, good_);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(audio.size(), 640u);
  // Half the number space back counts as old.
  std::tie(dropped, audio) = send_frame(0x8000, good_);
  EXPECT_EQ(dropped, 3u);
  EXPECT_TRUE(audio.empty());
}

// A piece out of sequence, a piece that is not 20 bytes, a piece 0 arriving mid-frame, a
// mismatched frame number and an index above 2 each count one drop. Apart from the restarting
// piece 0, each also clears the buffered pieces.
TEST_F(VendorVoice, OutOfOrderAndMalformedPieces) {
  start();
  const auto pieces = pieces_of(1, good_);
  auto step = report(kVendorVoiceReport, pieces[1]);  // piece 1 before piece 0
  EXPECT_EQ(step.dropped_frames, 1u);
  EXPECT_TRUE(state_.pieces.empty());

  report(kVendorVoiceReport, pieces[0]);
  step = report(kVendorVoiceReport, Bytes(pieces[1].begin(), pieces[1].end() - 1));  // 19 bytes
  EXPECT_EQ(step.dropped_frames, 1u);
  EXPECT_TRUE(state_.pieces.empty());
  // A 21-byte report is refused too and counts one drop even with no frame open.
  EXPECT_EQ(report(kVendorVoiceReport, Bytes(21, 0)).dropped_frames, 1u);

  // Piece 0 while a frame is half assembled: the old frame is lost, the new one goes on.
  report(kVendorVoiceReport, pieces[0]);
  report(kVendorVoiceReport, pieces[1]);
  const auto next = pieces_of(2, good_);
  // The drop is reported on the interrupting piece 0, and the new frame then completes normally.
  EXPECT_EQ(report(kVendorVoiceReport, next[0]).dropped_frames, 1u);
  EXPECT_EQ(report(kVendorVoiceReport, next[1]).dropped_frames, 0u);
  EXPECT_EQ(report(kVendorVoiceReport, next[2]).audio.size(), 640u);

  // Piece 2 with a different frame number than its piece 0.
  auto other = pieces_of(3, good_);
  report(kVendorVoiceReport, other[0]);
  report(kVendorVoiceReport, other[1]);
  // This piece carries number 4 both at bytes 0-1 and at 14-15, so only its mismatch with the open
  // frame 3 causes the drop.
  EXPECT_EQ(report(kVendorVoiceReport, pieces_of(4, good_)[2]).dropped_frames, 1u);

  // An index outside 0-2 is a broken piece.
  other = pieces_of(5, good_);
  report(kVendorVoiceReport, other[0]);
  other[1][2] = 3;
  EXPECT_EQ(report(kVendorVoiceReport, other[1]).dropped_frames, 1u);
  EXPECT_TRUE(state_.pieces.empty());
}

TEST_F(VendorVoice, CopiesInPieceTwoMustMatch) {
  start();
  // Bytes 14-15 are the number copy; 16 and 19 are the ends of the copied tail. Each round uses a
  // fresh frame number, so only the flipped bit can cause the rejection.
  for (const int byte : {14, 15, 16, 19}) {
    auto pieces = pieces_of(static_cast<uint16_t>(10 + byte), good_);
    pieces[2][byte] ^= 0x01;
    report(kVendorVoiceReport, pieces[0]);
    report(kVendorVoiceReport, pieces[1]);
    const auto step = report(kVendorVoiceReport, pieces[2]);
    EXPECT_EQ(step.dropped_frames, 1u) << byte;
    EXPECT_TRUE(step.audio.empty()) << byte;
  }
  // have_last stays false because every frame in the loop was refused.
  EXPECT_FALSE(state_.have_last);  // no frame passed
}

// Without a take, voice pieces yield nothing and are not counted as lost. Without a decoder, even
// a start request is ignored.
TEST_F(VendorVoice, VoiceIgnoredWithoutDecoderOrTake) {
  EXPECT_TRUE(send_frame(1, good_).second.empty());  // no take
  EXPECT_EQ(state_.lost_frames, 0u);
  state_.decoder.reset();
  EXPECT_TRUE(report(kVendorMicControlReport, control(1)).empty());
  EXPECT_FALSE(state_.voice_on);
}

// A short report, a report with a different second byte and an unknown request are each ignored,
// and no take opens.
TEST_F(VendorVoice, MalformedControlReportsAreIgnored) {
  Bytes short_report = control(1);
  short_report.pop_back();
  EXPECT_TRUE(report(kVendorMicControlReport, short_report).empty());
  EXPECT_TRUE(
      report(kVendorMicControlReport, hex("82 04 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))
          .empty());
  EXPECT_TRUE(report(kVendorMicControlReport, control(2)).empty());
  EXPECT_FALSE(state_.voice_on);
}

// In toggle mode request 1 starts a take and sends message 0x01, and request 0 is ignored. A
// second request 1 ends the take at once with message 0x00 and kVoiceEnds. stop_sent stays false,
// and the half-built frame counts as one lost frame.
TEST_F(VendorVoice, ToggleMode) {
  state_.toggle_mode = true;
  auto step = report(kVendorMicControlReport, control(1));
  EXPECT_EQ(step.messages, (Messages{{0x01}}));
  EXPECT_EQ(step.voice_change, kVoiceStarts);
  EXPECT_FALSE(step.end_first);
  EXPECT_TRUE(state_.voice_on);

  EXPECT_TRUE(report(kVendorMicControlReport, control(0)).empty());
  EXPECT_TRUE(state_.voice_on);

  report(kVendorVoiceReport, pieces_of(1, good_)[0]);  // half a frame when the take ends
  step = report(kVendorMicControlReport, control(1));
  EXPECT_EQ(step.messages, (Messages{{0x00}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(state_.voice_on);
  EXPECT_FALSE(state_.stop_sent);
  EXPECT_EQ(state_.lost_frames, 1u);

  // The microphone key does not stop a toggle take.
  report(kVendorMicControlReport, control(1));
  // Microphone key pressed and released during a toggle take.
  report(1, keyboard(0xEA));
  EXPECT_TRUE(report(1, keyboard(0)).empty());
  EXPECT_TRUE(state_.voice_on);
}

// In hold mode the microphone key is swallowed while voice is enabled. Its release sends 0x00 once
// and sets stop_sent, but the take stays on with no voice change, waiting for the remote.
TEST_F(VendorVoice, HoldModeReleaseStopsOnce) {
  auto step = report(1, keyboard(0xEA));  // microphone key down
  EXPECT_TRUE(step.key_events.empty());   // voice enabled: not passed on
  EXPECT_TRUE(state_.mic_key_down);
  start();
  step = report(1, keyboard(0));
  EXPECT_EQ(step.messages, (Messages{{0x00}}));
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_TRUE(state_.stop_sent);
  EXPECT_TRUE(state_.voice_on);

  report(1, keyboard(0xEA));
  EXPECT_TRUE(report(1, keyboard(0)).empty());  // a second release sends nothing more
}

// Request 1 during a take is ignored, and a stop request sends 0x00 only once. Request 1 after the
// stop restarts the take: 0x01 is sent and end_first asks to close the old take first. The state
// is reset, so the half frame from number 10 is not counted and numbering starts over.
TEST_F(VendorVoice, HoldModeRequestWhileClosingRestarts) {
  start();
  EXPECT_TRUE(report(kVendorMicControlReport, control(1)).empty());  // already on
  send_frame(9, good_);
  report(kVendorVoiceReport, pieces_of(10, good_)[0]);
  EXPECT_EQ(request_vendor_voice_stop(state_).messages, (Messages{{0x00}}));
  EXPECT_TRUE(request_vendor_voice_stop(state_).empty());

  const auto step = report(kVendorMicControlReport, control(1));
  EXPECT_EQ(step.messages, (Messages{{0x01}}));
  EXPECT_EQ(step.voice_change, kVoiceStarts);
  EXPECT_TRUE(step.end_first);
  EXPECT_FALSE(state_.stop_sent);
  EXPECT_FALSE(state_.have_last);
  EXPECT_EQ(state_.lost_frames, 0u);
  EXPECT_TRUE(state_.pieces.empty());
  // Frame numbering starts afresh: an old number is accepted.
  EXPECT_EQ(send_frame(3, good_).second, audio_of(good_));
}

// The remote sends control 0 while the microphone key is still held. The host replies with stop
// then start in the same step and keeps the take on, with its frame state reset.
TEST_F(VendorVoice, HoldModeRemoteStoppingOnItsOwnIsRestarted) {
  report(1, keyboard(0xEA));
  start();
  send_frame(4, good_);
  report(kVendorVoiceReport, pieces_of(5, good_)[0]);
  const auto step = report(kVendorMicControlReport, control(0));
  EXPECT_EQ(step.messages, (Messages{{0x00}, {0x01}}));
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_TRUE(state_.voice_on);
  EXPECT_FALSE(state_.stop_sent);
  EXPECT_FALSE(state_.have_last);
  EXPECT_FALSE(state_.frame_open);
  EXPECT_TRUE(state_.pieces.empty());
}

// Control 0 with the key not held sends one stop, and a repeated control 0 sends nothing more.
TEST_F(VendorVoice, HoldModeReleaseControlWithKeyUpStops) {
  start();
  auto step = report(kVendorMicControlReport, control(0));
  EXPECT_EQ(step.messages, (Messages{{0x00}}));
  EXPECT_TRUE(state_.stop_sent);
  EXPECT_TRUE(report(kVendorMicControlReport, control(0)).empty());
}

TEST_F(VendorVoice, KeysPassUnlessTheyAreTheMicrophoneWithVoiceOn) {
  // Keys come out as "hid:page:usage". Report 2 is the consumer page 12; 0xE9 is 233.
  EXPECT_EQ(report(2, hex("E9 00")).key_events, (Events{{"hid:12:233", true}}));
  EXPECT_EQ(report(2, hex("00 00")).key_events, (Events{{"hid:12:233", false}}));
  state_.voice_enabled = false;
  // With voice disabled the microphone key passes like any other key.
  EXPECT_EQ(report(1, keyboard(0xEA)).key_events, (Events{{"hid:7:234", true}}));
  EXPECT_EQ(report(1, keyboard(0)).key_events, (Events{{"hid:7:234", false}}));
  EXPECT_TRUE(report(1, {}).empty());            // EmptyReport
  EXPECT_TRUE(report(0x33, hex("01")).empty());  // no such report
}

}  // namespace
}  // namespace zx
