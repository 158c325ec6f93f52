/*
 * Tests the Android TV voice session through its three entry points: control notifications, audio
 * notifications and ticks. Each entry point returns a step holding outgoing messages, decoded PCM
 * and a voice change. The fixture keeps one session with the microphone allowed. The session's
 * notion of time is whatever the last tick gave, so tests tick before sending control bytes whose
 * handling depends on windows or retries. Expected audio comes from running the same IMA ADPCM
 * decoder and 2x upsampler on the payload, so the checks cover framing, carried decoder state and
 * ordering rather than decoder arithmetic.
 */
#include "voice/android_tv_voice_session.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "adpcm/ima_adpcm.hpp"
#include "adpcm/upsample.hpp"

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;

// Packs samples as little-endian 16-bit PCM, the layout step.audio is compared against; for
// example -2 (0xFFFE) becomes the bytes FE FF.
std::vector<uint8_t> pcm_bytes(const std::vector<int16_t>& samples) {
  Bytes out;
  for (int16_t s : samples) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return out;
}

class AtvSession : public ::testing::Test {
 protected:
  // Only mic_allowed is set; every other field keeps its default, which
  // BeforeCapsResponseBehavesAsVersionOne pins down (version 1, codecs 0x0003, 134-byte frames, 16
  // kHz).
  AtvVoiceSession s{.mic_allowed = true};

  AtvVoiceStep control(Bytes bytes) { return atv_control(s, bytes); }
  AtvVoiceStep audio(Bytes bytes) { return atv_audio(s, bytes); }
  AtvVoiceStep tick(uint64_t now) { return atv_tick(s, now); }

  // A take the remote started itself, with stream id 5, at time 1000.
  void remote_start(uint8_t id = 5) {
    // Setting the clock to 1000 first makes recent_start_ms and later windows in the toggle tests
    // count from 1000 (e.g. re-open at 1250).
    tick(1000);
    // Codec field 0x0002 selects 16 kHz, so no upsampling applies; the last byte is the stream id
    // the session adopts.
    const auto step = control({kAtvAudioStart, 0x00, 0x02, id});
    ASSERT_EQ(step.voice_change, kVoiceStarts);
    ASSERT_TRUE(s.mic_open);
  }
};

TEST_F(AtvSession, GetCapsIsVersionOneWithBothAdpcmRates) {
  // Compared as one byte string, so any change to the request layout must update this constant.
  EXPECT_EQ(atv_get_caps_message(), (Bytes{0x0A, 0x01, 0x00, 0x00, 0x03, 0x03}));
}

TEST_F(AtvSession, BeforeCapsResponseBehavesAsVersionOne) {
  EXPECT_EQ(s.version_major, 1);
  EXPECT_EQ(s.codecs, 0x0003);
  EXPECT_EQ(s.frame_size, 134u);
  EXPECT_EQ(s.sample_rate, 16000u);
  // A version-1 MIC_OPEN carries a second byte, and opening keeps 16 kHz because the default mask
  // offers the 16 kHz codec.
  EXPECT_EQ(atv_mic_open_message(s, 0), (Bytes{0x0C, 0x00}));
  EXPECT_EQ(s.sample_rate, 16000u);
}

TEST_F(AtvSession, HostOpenedTakeStreamsAndCloses) {
  tick(10);
  // With the microphone allowed, START_SEARCH sends MIC_OPEN and reports the start at once;
  // awaiting_start then holds until the remote answers.
  auto step = control({kAtvStartSearch});
  EXPECT_EQ(step.messages, (Messages{{0x0C, 0x00}}));
  EXPECT_EQ(step.voice_change, kVoiceStarts);
  EXPECT_TRUE(s.awaiting_start);

  // The answering AUDIO_START gives an empty step: the take was already reported as started, so no
  // second start is emitted.
  step = control({kAtvAudioStart, 0x00, 0x02, 0x07});
  EXPECT_TRUE(step.empty());
  EXPECT_FALSE(s.awaiting_start);
  EXPECT_EQ(s.stream_id, 7);

  const Bytes payload{0x12, 0x34, 0xF0, 0x87};
  step = audio(payload);
  // A fresh session decodes from predictor 0 and step index 0; the session must keep the decoder's
  // final state for the next notification.
  const auto expected = adpcm::decode_ima_adpcm(payload, 0, 0, true);
  EXPECT_EQ(step.audio, pcm_bytes(expected.samples));
  EXPECT_EQ(s.adpcm_predictor, expected.predictor);
  EXPECT_EQ(s.adpcm_step_index, expected.step_index);
  EXPECT_TRUE(step.messages.empty());
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);

  // Closing sends the stream id taken from the answer (7) and clears stream_id, so a later close
  // cannot reuse it.
  step = atv_close_mic(s);
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x07}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(s.mic_open);
  EXPECT_FALSE(s.stream_id);
}

TEST_F(AtvSession, FirstAudioAlsoEndsTheWaitForStart) {
  control({kAtvStartSearch});
  ASSERT_TRUE(s.awaiting_start);
  // One ADPCM byte holds two nibbles, giving two samples and 4 PCM bytes at 16 kHz; audio alone
  // also clears awaiting_start.
  EXPECT_EQ(audio({0x11}).audio.size(), 4u);
  EXPECT_FALSE(s.awaiting_start);
}

TEST_F(AtvSession, AudioContinuesTheDecoderStateAcrossNotifications) {
  remote_start();
  const Bytes a{0x77, 0x77, 0x31}, b{0x9A, 0x08};
  const auto first = audio(a);
  const auto second = audio(b);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  // Decoding both payloads in one call must equal two notifications decoded in turn, which holds
  // only if predictor and step index carry over.
  auto whole = pcm_bytes(adpcm::decode_ima_adpcm(both, 0, 0, true).samples);
  Bytes joined = first.audio;
  joined.insert(joined.end(), second.audio.begin(), second.audio.end());
  EXPECT_EQ(joined, whole);
}

TEST_F(AtvSession, AudioSyncResynchronisesAndLimitsTheStepIndex) {
  // Bytes 4-5 give the predictor big-endian (0xFF38 = -200); step index 200 is clamped to 88.
  control({kAtvAudioSync, 0, 0, 0, 0xFF, 0x38, 200});
  EXPECT_EQ(s.adpcm_predictor, -200);
  EXPECT_EQ(s.adpcm_step_index, 88);
  control({kAtvAudioSync, 0, 0, 0, 0x01, 0x00});  // six bytes: too short
  EXPECT_EQ(s.adpcm_predictor, -200);
}

// With low_nibble_first set, 0x21 must decode like 0x12 in the default order, showing the session
// swaps nibbles before decoding.
TEST_F(AtvSession, LowNibbleFirstDecodesTheLowNibbleBeforeTheHigh) {
  s.low_nibble_first = true;
  remote_start();
  EXPECT_EQ(audio({0x21}).audio, pcm_bytes(adpcm::decode_ima_adpcm(Bytes{0x12}, 0, 0, true).samples));
}

// Codec 0x0001 selects 8 kHz: two bytes give 4 samples, doubled to 8, i.e. 16 PCM bytes.
TEST_F(AtvSession, EightKilohertzStreamIsUpsampledWithHistory) {
  tick(0);
  control({kAtvAudioStart, 0x00, 0x01, 0x02});  // codec 1: 8 kHz
  ASSERT_EQ(s.sample_rate, 8000u);
  const Bytes a{0x17, 0x27}, b{0x0C};
  const auto first = audio(a).audio;
  const auto second = audio(b).audio;
  const auto da = adpcm::decode_ima_adpcm(a, 0, 0, true);
  const auto db = adpcm::decode_ima_adpcm(b, da.predictor, da.step_index, true);
  EXPECT_EQ(first, pcm_bytes(adpcm::upsample_2x(da.samples)));
  // The second chunk's upsampling uses the last decoded sample of the first chunk as history, so
  // the seam is interpolated and not restarted.
  EXPECT_EQ(second, pcm_bytes(adpcm::upsample_2x(db.samples, da.samples.back())));
  EXPECT_EQ(first.size(), 16u);
}

TEST_F(AtvSession, LegacyRemoteReassemblesFramesAndRunsAtEightKilohertz) {
  // Version 0.4 with codec mask 0x0001 and frame size 0x0086 = 134; the trailing byte does not
  // change these fields.
  control({kAtvGetCapsResp, 0x00, 0x04, 0x00, 0x01, 0x00, 0x86, 0x00, 0x14});
  EXPECT_EQ(s.version_major, 0);
  EXPECT_EQ(s.version_minor, 4);
  EXPECT_EQ(s.codecs, 0x0001);
  EXPECT_EQ(s.frame_size, 134u);

  tick(0);
  auto step = control({kAtvStartSearch});
  // Legacy MIC_OPEN is a single byte, and the 8 kHz-only mask sets the rate at open.
  EXPECT_EQ(step.messages, (Messages{{0x0C}}));
  EXPECT_EQ(s.sample_rate, 8000u);

  // Two frames with their own decoder state, split unevenly over three notifications.
  Bytes frames;
  for (int f = 0; f < 2; ++f) {
    // Each frame is a 6-byte header plus 128 ADPCM bytes = 134 = frame_size; header bytes 3-4 are
    // the predictor (0x012C) and byte 5 is the step index.
    Bytes frame{0x00, static_cast<uint8_t>(f), 0x01, 0x01, 0x2C, static_cast<uint8_t>(10 + f)};
    for (int i = 0; i < 128; ++i) frame.push_back(static_cast<uint8_t>(i * 37 + f));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  Bytes out;
  // Splits at 100 and 200: the first piece is under one frame, so it yields nothing; the second
  // completes frame 0 and leaves 66 bytes buffered; the third completes frame 1.
  for (auto [from, to] : {std::pair{0, 100}, std::pair{100, 200}, std::pair{200, 268}}) {
    const auto piece = audio(Bytes(frames.begin() + from, frames.begin() + to)).audio;
    if (from == 0) {
      EXPECT_TRUE(piece.empty());
    }
    out.insert(out.end(), piece.begin(), piece.end());
  }
  EXPECT_TRUE(s.frame_buffer.empty());

  std::vector<int16_t> expected;
  std::optional<int16_t> prev;
  for (int f = 0; f < 2; ++f) {
    const auto* frame = frames.data() + f * 134;
    // Every frame restarts the decoder from its own header state, not from the previous frame's
    // end.
    const auto d = adpcm::decode_ima_adpcm(std::span(frame + 6, 128), 0x012C, frame[5], true);
    // Upsampling history chains across frames through the last upsampled sample.
    const auto up = adpcm::upsample_2x(d.samples, prev);
    prev = up.back();
    expected.insert(expected.end(), up.begin(), up.end());
  }
  EXPECT_EQ(out, pcm_bytes(expected));

  step = atv_close_mic(s);
  // A legacy close is one byte with no stream id.
  EXPECT_EQ(step.messages, (Messages{{0x0D}}));
}

TEST_F(AtvSession, LegacyStartCarriesNoStreamIdAndItsStopSendsNothing) {
  // Version 0.1 is legacy: the AUDIO_START stream id and codec are both ignored, and the stop
  // sends no close.
  control({kAtvGetCapsResp, 0x00, 0x01, 0x00, 0x03, 0x00, 0x86});
  tick(0);
  auto step = control({kAtvAudioStart, 0x00, 0x02, 0x09});
  EXPECT_EQ(step.voice_change, kVoiceStarts);
  EXPECT_FALSE(s.stream_id);
  EXPECT_EQ(s.last_stream_id, 0);
  EXPECT_EQ(s.sample_rate, 16000u);  // the codec byte is not read either
  step = control({kAtvAudioStop});
  EXPECT_TRUE(step.messages.empty());
  EXPECT_EQ(step.voice_change, kVoiceEnds);
}

TEST_F(AtvSession, CapsResponseFrameSizeMustLieBetween20And512) {
  struct Case {
    uint16_t size;
    uint64_t expected;
  };
  // Bounds are inclusive: 20 and 512 are taken, while 19, 513 and 0 leave the default 134.
  for (const Case c : {Case{19, 134}, Case{20, 20}, Case{512, 512}, Case{513, 134}, Case{0, 134}}) {
    AtvVoiceSession fresh;
    // Version 1.0, codec bytes 0x00 0x02, then the frame size big-endian in bytes 5-6.
    const Bytes resp{kAtvGetCapsResp,
                     0x01,
                     0x00,
                     0x02,
                     0x00,
                     static_cast<uint8_t>(c.size >> 8),
                     static_cast<uint8_t>(c.size & 0xFF)};
    atv_control(fresh, resp);
    EXPECT_EQ(fresh.frame_size, c.expected) << c.size;
  }
}

TEST_F(AtvSession, CapsResponseCodecMask) {
  struct Case {
    Bytes resp;
    uint16_t codecs;
    uint32_t rate_after_open;
  };
  const Case cases[] = {
      {{0x0B, 0x01, 0x00, 0x01, 0x03, 0x00, 0x86}, 0x0001, 8000},   // byte 3 when not 0
      {{0x0B, 0x01, 0x00, 0x00, 0x06, 0x00, 0x86}, 0x0002, 16000},  // else byte 4 & 3
      {{0x0B, 0x00, 0x01, 0x00, 0x03, 0x00, 0x86}, 0x0003, 8000},   // legacy, 7 bytes: mask stays
      {{0x0B, 0x00, 0x01, 0x01, 0x02, 0x00, 0x86, 0, 0}, 0x0102, 8000},
      {{0x0B, 0x01, 0x00, 0x02, 0x00, 0x00}, 0x0003, 16000},  // 6 bytes: ignored
  };
  // Each case uses a fresh session so defaults apply; in these cases version 1 opens at 16 kHz
  // only when bit 0x0002 is set, and legacy opens at 8 kHz.
  for (const auto& c : cases) {
    AtvVoiceSession fresh;
    atv_control(fresh, c.resp);
    EXPECT_EQ(fresh.codecs, c.codecs);
    atv_mic_open_message(fresh, 0);
    EXPECT_EQ(fresh.sample_rate, c.rate_after_open);
  }
}

TEST_F(AtvSession, ToggleModeReopensThreeTimesThenGivesUp) {
  s.toggle_mode = true;
  remote_start(5);
  // In toggle mode the remote's stop closes stream 5 but keeps the take, scheduling re-opens
  // instead.
  auto step = control({kAtvAudioStop});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_TRUE(s.reopen_pending);

  // Retries fall 250 ms after the stop (1250), then every 400 ms (1650, 2050); each is due at
  // exactly its time, not one ms before.
  EXPECT_TRUE(tick(1249).empty());
  EXPECT_EQ(tick(1250).messages, (Messages{{0x0C, 0x00}}));
  EXPECT_TRUE(tick(1649).empty());
  EXPECT_EQ(tick(1650).messages, (Messages{{0x0C, 0x01}}));
  EXPECT_EQ(tick(2050).messages, (Messages{{0x0C, 0x00}}));
  EXPECT_TRUE(tick(2449).empty());
  // After three MIC_OPENs go unanswered, the fourth due time (2450) ends the take without a
  // message and records when it gave up.
  step = tick(2450);
  EXPECT_TRUE(step.messages.empty());
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(s.mic_open);
  EXPECT_FALSE(s.reopen_pending);
  EXPECT_EQ(s.abandoned_open_ms, 2450u);
}

TEST_F(AtvSession, LateStartAfterAbandonedReopenIsClosed) {
  s.toggle_mode = true;
  remote_start(5);
  control({kAtvAudioStop});
  // The same four ticks as the retry test, so abandoned_open_ms is 2450.
  for (uint64_t t : {1250, 1650, 2050, 2450}) tick(t);
  // The open-answer window of the last retry (until 4050) still holds two requests.
  tick(4000);
  EXPECT_EQ(control({kAtvAudioStart, 0, 2, 0x09}).messages, (Messages{{0x0D, 0x09}}));
  EXPECT_EQ(control({kAtvAudioStart, 0, 2, 0x09}).messages, (Messages{{0x0D, 0x09}}));
  // Past the window, within 1500 ms of giving up: the abandoned re-open answers it once.
  tick(3950);
  s.open_requests = 0;
  EXPECT_EQ(control({kAtvAudioStart, 0, 2, 0x0A}).messages, (Messages{{0x0D, 0x0A}}));
  EXPECT_FALSE(s.mic_open);
  // Then the remote may start a take of its own.
  EXPECT_EQ(control({kAtvAudioStart, 0, 2, 0x0B}).voice_change, kVoiceStarts);
}

TEST_F(AtvSession, StartLongAfterAbandonedReopenStartsATake) {
  s.toggle_mode = true;
  remote_start(5);
  control({kAtvAudioStop});
  for (uint64_t t : {1250, 1650, 2050, 2450}) tick(t);
  // 4451 is past both 2450 + 1500 and the 4050 answer window, so nothing treats the start as a
  // reply.
  tick(4451);  // 2001 ms after giving up: both windows have passed
  const auto step = control({kAtvAudioStart, 0, 2, 0x0C});
  EXPECT_EQ(step.voice_change, kVoiceStarts);
  EXPECT_TRUE(step.messages.empty());
  EXPECT_FALSE(s.abandoned_open_ms);
  EXPECT_EQ(s.stream_id, 0x0C);
}

TEST_F(AtvSession, AnsweredReopenContinuesAndTheNextStopEndsTheTake) {
  s.toggle_mode = true;
  remote_start(5);
  control({kAtvAudioStop});
  // An AUDIO_START before the first MIC_OPEN went out is not an answer.
  EXPECT_TRUE(control({kAtvAudioStart, 0, 2, 0x06}).empty());
  EXPECT_TRUE(s.reopen_pending);
  // Only after this MIC_OPEN goes out does an AUDIO_START count as its answer.
  tick(1250);
  auto step = control({kAtvAudioStart, 0, 2, 0x06});
  EXPECT_TRUE(step.empty());
  EXPECT_FALSE(s.reopen_pending);
  EXPECT_TRUE(s.reopened);
  EXPECT_EQ(s.stream_id, 6);
  EXPECT_TRUE(s.mic_open);
  EXPECT_TRUE(tick(1650).empty());  // no more retries

  // Once reopened is set, the next stop ends the take instead of starting new retries.
  step = control({kAtvAudioStop});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x06}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(s.mic_open);
}

TEST_F(AtvSession, LateAnswerToAnEarlierRetryClosesItsOtherStream) {
  s.toggle_mode = true;
  remote_start(5);
  control({kAtvAudioStop});
  tick(1250);
  tick(1650);  // two MIC_OPENs out
  // Two opens were out: the first answer is adopted as stream 6 and the next is treated as an
  // extra.
  EXPECT_TRUE(control({kAtvAudioStart, 0, 2, 0x06}).empty());
  // The answer to the other retry: a different stream is closed, the same one is left alone.
  EXPECT_EQ(control({kAtvAudioStart, 0, 2, 0x07}).messages, (Messages{{0x0D, 0x07}}));
  EXPECT_TRUE(s.mic_open);
  EXPECT_EQ(s.stream_id, 6);
}

TEST_F(AtvSession, ToggleStopBeforeAnyTickOpensAtOnce) {
  s.toggle_mode = true;
  // No tick has run, so the clock is 0.
  ASSERT_TRUE(control({kAtvAudioStart, 0, 2, 0x05}).voice_change == kVoiceStarts);
  const auto step = control({kAtvAudioStop});
  // Without a clock the first re-open goes out with the close; reopen_due_ms is kAtvNever so ticks
  // never retry, and the answer window ends at 0 + 2000.
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}, {0x0C, 0x00}}));
  EXPECT_EQ(s.reopen_tries, 1);
  EXPECT_EQ(s.reopen_due_ms, kAtvNever);
  EXPECT_EQ(s.open_requests, 1);
  EXPECT_EQ(s.open_answer_deadline_ms, 2000u);
  EXPECT_TRUE(tick(100000).empty());  // never due
  EXPECT_TRUE(control({kAtvAudioStart, 0, 2, 0x06}).empty());
  EXPECT_TRUE(s.reopened);
}

TEST_F(AtvSession, StopWithoutToggleEndsTheTake) {
  remote_start(5);
  const auto step = control({kAtvAudioStop});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(s.mic_open);
  EXPECT_TRUE(control({kAtvAudioStop}).empty());  // closed, nothing pending
}

TEST_F(AtvSession, StartSearchRightAfterRemoteStartIsAnEcho) {
  remote_start(5);
  // The echo window is 1000 ms inclusive: 2000 is ignored here, while 2001 is handled in the next
  // test.
  tick(2000);  // 1000 ms after the start
  EXPECT_TRUE(control({kAtvStartSearch}).empty());
  EXPECT_FALSE(s.recent_start_ms);
  // The record is used up: the next one is handled; without toggle mode it opens again.
  const auto step = control({kAtvStartSearch});
  EXPECT_EQ(step.messages, (Messages{{0x0C, 0x00}}));
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_TRUE(s.mic_open);
}

TEST_F(AtvSession, StartSearch1001MsAfterStartIsHandled) {
  remote_start(5);
  tick(2001);
  const auto step = control({kAtvStartSearch});
  EXPECT_EQ(step.messages, (Messages{{0x0C, 0x00}}));
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
}

TEST_F(AtvSession, ToggleStartSearchWhileStreamingClosesTheTake) {
  s.toggle_mode = true;
  remote_start(5);
  tick(3000);
  // In toggle mode a MIC_OPEN_ERROR while streaming ends the take and closes stream 5.
  const auto step = control({kAtvMicOpenError});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_FALSE(s.mic_open);
}

TEST_F(AtvSession, ToggleSecondPressEndsTheTakeAndClosesItsStreamAtStop) {
  s.toggle_mode = true;
  remote_start(5);
  tick(1500);
  // A second AUDIO_START in toggle mode ends the take, closes the old stream and keeps the new id
  // in pending_close_id until the stop.
  auto step = control({kAtvAudioStart, 0, 2, 0x08});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_EQ(s.pending_close_id, 8);
  EXPECT_EQ(s.recent_start_ms, 1500u);
  // The echoing START_SEARCH of that press does not open again.
  EXPECT_TRUE(control({kAtvStartSearch}).empty());
  step = control({kAtvAudioStop});
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x08}}));
  EXPECT_FALSE(s.pending_close_id);
}

TEST_F(AtvSession, StartWhileStreamingWithoutToggleTakesTheNewStream) {
  remote_start(5);
  // Without toggle mode a new start replaces the stream silently and updates both ids.
  EXPECT_TRUE(control({kAtvAudioStart, 0, 2, 0x09}).empty());
  EXPECT_EQ(s.stream_id, 9);
  EXPECT_EQ(s.last_stream_id, 9);
}

TEST_F(AtvSession, MicExtendEveryTenSecondsForVersionOneStreams) {
  remote_start(5);
  // The first tick after the start arms the timer at 1000; extends then fall due at 11000 and
  // 21000, exactly 10000 ms apart, and carry the stream id.
  EXPECT_TRUE(tick(1000).empty());  // arms
  EXPECT_TRUE(s.extend_armed);
  EXPECT_TRUE(tick(10999).empty());
  EXPECT_EQ(tick(11000).messages, (Messages{{0x0E, 0x05}}));
  EXPECT_TRUE(tick(20999).empty());
  EXPECT_EQ(tick(21000).messages, (Messages{{0x0E, 0x05}}));
}

TEST_F(AtvSession, NoMicExtendForLegacyOrUnknownStreams) {
  // Version 0.1 never arms the extend timer.
  control({kAtvGetCapsResp, 0x00, 0x01, 0x00, 0x01, 0x00, 0x86});
  tick(0);
  control({kAtvStartSearch});
  for (uint64_t t = 0; t <= 30000; t += 50) EXPECT_TRUE(tick(t).messages.empty());
  EXPECT_FALSE(s.extend_armed);

  AtvVoiceSession v1{.mic_allowed = true};
  // A version-1 take without a stream id never extends either.
  atv_control(v1, Bytes{kAtvAudioStart, 0, 2});  // too short to name a stream
  ASSERT_TRUE(v1.mic_open);
  for (uint64_t t = 0; t <= 30000; t += 50) EXPECT_TRUE(atv_tick(v1, t).messages.empty());
}

TEST_F(AtvSession, DisallowingTheMicrophoneEndsTheTake) {
  remote_start(5);
  // Disallowing closes the running stream once; repeating it does nothing, and allowing again does
  // not reopen.
  auto step = atv_set_mic_allowed(s, false);
  EXPECT_EQ(step.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_TRUE(atv_set_mic_allowed(s, false).empty());
  EXPECT_TRUE(atv_set_mic_allowed(s, true).empty());
}

TEST_F(AtvSession, NothingHappensWithoutTheMicrophoneAllowed) {
  s.mic_allowed = false;
  EXPECT_TRUE(control({kAtvStartSearch}).empty());
  EXPECT_TRUE(control({kAtvAudioStart, 0, 1, 0x04}).empty());
  // The stream id is recorded even when the microphone is not allowed, but the codec byte 0x01 is
  // not applied.
  EXPECT_EQ(s.last_stream_id, 4);  // still recorded
  EXPECT_EQ(s.sample_rate, 16000u);
  EXPECT_FALSE(s.mic_open);
  EXPECT_TRUE(audio({1, 2, 3}).empty());
}

TEST_F(AtvSession, CloseWithoutAKnownStreamUsesTheLastSeenId) {
  // With no current stream, the close falls back to last_stream_id (3).
  s.last_stream_id = 3;
  control({kAtvStartSearch});
  EXPECT_EQ(atv_close_mic(s).messages, (Messages{{0x0D, 0x03}}));
}

TEST_F(AtvSession, CloseDuringAReopenSendsNothingAndRemembersTheAbandonedOpen) {
  s.toggle_mode = true;
  remote_start(5);
  control({kAtvAudioStop});
  tick(1250);
  // With a re-open in flight and no stream open, nothing is closed; the time of the pending open
  // (1250) is kept so a late answer can still be closed.
  const auto step = atv_close_mic(s);
  EXPECT_TRUE(step.messages.empty());
  EXPECT_EQ(step.voice_change, kVoiceEnds);
  EXPECT_EQ(s.abandoned_open_ms, 1250u);
}

TEST_F(AtvSession, MalformedAndUnknownNotificationsAreIgnored) {
  const Bytes cases[] = {{}, {0x01}, {0x05, 1, 2}, {0xFF}, {0x0A, 1, 2}, {0x0B, 1}};
  for (const auto& bytes : cases) {
    // The state is copied so each case can check that mic_open and the version did not change.
    AtvVoiceSession before = s;
    EXPECT_TRUE(control(bytes).empty());
    EXPECT_EQ(s.mic_open, before.mic_open);
    EXPECT_EQ(s.version_major, before.version_major);
  }
  EXPECT_TRUE(audio({}).empty());
  EXPECT_TRUE(audio({1, 2}).empty());  // no take running
}

TEST_F(AtvSession, OpenRequestsExpireAfterTheAnswerWindow) {
  // The window ends at 5000, so at 5001 the two requests expire and a start counts as a new take.
  s.open_requests = 2;
  s.open_answer_deadline_ms = 5000;
  tick(5001);
  const auto step = control({kAtvAudioStart, 0, 2, 0x04});
  EXPECT_EQ(step.voice_change, kVoiceStarts);  // not an answer any more
  EXPECT_EQ(s.open_requests, 0);
}

}  // namespace
}  // namespace zx
