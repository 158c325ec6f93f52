/*
 * Drives the remote voice pipeline through its event hook, and checks the audio conditioning
 * applied to each PCM chunk. Conditioning turns raw 16-bit little-endian chunks into processed
 * ones, while statistics are added by a separate call. The fixture builds an engine with one
 * active remote whose microphone is the remote, and installs the voice pipeline hooks. It sends
 * source events with explicit millisecond times to a fake backend, whose recorded calls and canned
 * answers the tests inspect. A take must be requested through the key path before a start event
 * switches the feed to remote audio.
 */
#include "remote_voice/remote_voice_events.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_state.hpp"
#include "remote_voice/audio_conditioning.hpp"
#include "support/fake_backend.hpp"
#include "voice_take/voice_take.hpp"

namespace zx {
namespace {

using testing::FakeBackend;
using Bytes = std::vector<std::uint8_t>;

// Encodes each sample as a little-endian byte pair, low byte first.
Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes out;
  for (std::int16_t s : samples) {
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

std::vector<std::int16_t> samples_of(const Bytes& pcm) {
  std::vector<std::int16_t> out;
  // Stops before a lone last byte, so an odd length drops it.
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
  return out;
}

TEST(AudioConditioning, FilterGainAndLimiterGiveTheKnownSamples) {
  struct Case {
    const char* name;
    float gain_db;
    Bytes raw;
    std::vector<std::int16_t> processed;
    std::uint64_t clipped;
  };
  // The first output sample is 0 whatever the input, and a steady 10000 falls to 9615 then 9245.
  // Gain below 0 acts as 0 dB and above 24 as 24 dB, where 10000 reaches 29204 and counts one
  // clipped sample.
  const Case cases[] = {
      {"0 dB", 0.0f, pcm16({0, 10000, 10000}), {0, 9615, 9245}, 0},
      {"negative gain acts as 0 dB", -5.0f, pcm16({0, 10000, 10000}), {0, 9615, 9245}, 0},
      {"24 dB reaches the ceiling", 24.0f, pcm16({0, 10000}), {0, 29204}, 1},
      {"30 dB acts as 24 dB", 30.0f, pcm16({0, 10000}), {0, 29204}, 1},
      {"soft limiter above the threshold", 0.0f, pcm16({0, 25000}), {0, 23978}, 0},
      {"negative samples are limited alike", 0.0f, pcm16({0, -25000}), {0, -23978}, 0},
      {"an odd last byte is ignored", 0.0f, Bytes{0, 0, 0x10, 0x27, 0x99}, {0, 9615}, 0},
      {"the first sample of a take is 0", 0.0f, pcm16({12345}), {0}, 0},
  };
  for (const Case& c : cases) {
    VoiceTake take;
    take.gain_db = c.gain_db;
    const Bytes processed = condition_voice_chunk(take, c.raw);
    // Statistics need both the raw and the processed chunk, so they are added after conditioning.
    accumulate_take_statistics(take, c.raw, processed);
    EXPECT_EQ(samples_of(processed), c.processed) << c.name;
    EXPECT_EQ(take.clipped_count, c.clipped) << c.name;
    EXPECT_EQ(take.sample_count, c.processed.size()) << c.name;
  }
}

TEST(AudioConditioning, LimiterNeverExceedsItsCeiling) {
  VoiceTake take;
  take.gain_db = 24.0f;
  // Full-scale samples of both signs at the largest gain.
  const Bytes processed = condition_voice_chunk(take, pcm16({0, 32767, -32768, 32767, -32768}));
  for (std::int16_t sample : samples_of(processed)) EXPECT_LE(std::abs(sample), kLimiterCeiling);
  EXPECT_EQ(take.peak, 0u);  // statistics are added separately
}

class RemoteVoiceTest : public ::testing::Test {
 protected:
  RemoteVoiceTest() {
    Remote remote;
    remote.id = "r1";
    remote.name = "遥控器";
    remote.voice_protocol = VoiceProtocol::Usb04160602;
    remote.voice.mic_source = MicSource::Remote;
    remote.voice.gain_db = 0.0f;
    engine.library.remotes.push_back(remote);
    engine.library.active = "r1";
    // Wires engine.hooks.voice_events, which send uses for every event.
    install_voice_pipeline(engine.hooks);
  }

  VoiceCapture send(const SourceEvent& event, std::uint64_t now) {
    return engine.hooks.voice_events->handle_voice_event(engine, source, event, now, backend, notes);
  }
  // The voice key asked for the remote's audio and the stream started at `at`.
  void start_take(std::uint64_t at) {
    // pressed is true; the remote's own voice config decides the trigger and record modes.
    const VoiceStep request = start_voice_from_remote(engine.voice, true, engine.library.remotes[0].voice,
                                                      true, true, source, std::nullopt, at, backend);
    ASSERT_EQ(request.capture, VoiceCapture::Open);
    send(VoiceStartEvent{}, at);
    ASSERT_EQ(engine.voice.take_feed, TakeFeed::RemoteAudio);
  }

  EngineState engine;
  FakeBackend backend;
  UiNotifications notes;
  // The receiver source id, which start_take and most events claim as their origin.
  std::optional<std::string> source = std::string(kReceiverSourceId);
};

TEST_F(RemoteVoiceTest, GapIsThirtySixMillisecondsNotThirtyFive) {
  // Known microphone use means no hold-back, so chunks are delivered at once.
  backend.answers().virtual_mic_in_use = true;
  start_take(0);
  const Bytes chunk = pcm16({1, 2, 3, 4});
  send(VoicePcmEvent{chunk}, 100);
  // 135 − 100 = 35 ms is not a gap; the next interval, 171 − 135 = 36 ms, is.
  send(VoicePcmEvent{chunk}, 135);
  EXPECT_EQ(engine.take_counters.voice_gaps, 0u);
  send(VoicePcmEvent{chunk}, 171);
  EXPECT_EQ(engine.take_counters.voice_gaps, 1u);
  EXPECT_EQ(engine.take_counters.chunks_delivered, 3u);
}

TEST_F(RemoteVoiceTest, ReceiverStreamBeforeTheKeyWaitsForIt) {
  EXPECT_EQ(send(VoiceStartEvent{}, 1000), VoiceCapture::Unchanged);
  EXPECT_EQ(engine.pending_voice_start, source);
  // A start with no key press waits 1500 ms for it: 1000 + 1500 = 2500.
  EXPECT_EQ(engine.pending_voice_start_until_ms, 2500u);
  EXPECT_FALSE(engine.voice.running());
}

TEST_F(RemoteVoiceTest, ChunksAreHeldBackThenFlushedAheadOfTheNextOne) {
  start_take(0);  // the backend cannot tell whether the microphone is used: hold back 250 ms
  // 640 bytes are 320 samples, 20 ms at 16 kHz.
  const Bytes chunk(640, 0);
  send(VoicePcmEvent{chunk}, 100);
  EXPECT_EQ(engine.voice.prebuffer.size(), 640u);
  EXPECT_TRUE(backend.calls_of("write_virtual_mic_pcm").empty());
  // At 250 the hold-back ends, so the held chunk is written before the new one, and 40 ms have
  // been fed.
  send(VoicePcmEvent{chunk}, 250);
  const auto writes = backend.calls_of("write_virtual_mic_pcm");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].args, std::vector<std::string>{"640"});  // the held-back chunk first
  EXPECT_EQ(engine.voice.fed_audio_ms, 40u);
  EXPECT_TRUE(std::ranges::any_of(
      notes, [](const UiNotification& n) { return std::holds_alternative<VoiceLevelNote>(n); }));

  // The fed audio ran out at 290, before the end at 300, and the expected tail is 150 ms after the
  // end.
  send(VoiceEndEvent{}, 300);
  EXPECT_EQ(engine.voice.tail_until_ms, 450u);  // the 40 ms fed since 250 have played
}

TEST_F(RemoteVoiceTest, WriteFailureEndsTheTakeWithItsMessage) {
  backend.answers().virtual_mic_in_use = true;
  start_take(0);
  // Clears the hold-back so the chunk goes straight to the failing write.
  engine.voice.buffer_until_ms.reset();
  backend.fail("write_virtual_mic_pcm", "音频队列已停止");
  send(VoicePcmEvent{pcm16({5, 6})}, 50);
  EXPECT_FALSE(engine.voice.running());
  // The unwritten chunk counts as lost, and the toast joins a fixed prefix with the backend's
  // message.
  EXPECT_EQ(engine.take_counters.chunks_lost, 1u);
  EXPECT_TRUE(std::ranges::any_of(notes, [](const UiNotification& n) {
    const auto* toast = std::get_if<ToastNote>(&n);
    return toast != nullptr && toast->message == "遥控器音频写入失败：音频队列已停止" && toast->is_error;
  }));
}

TEST_F(RemoteVoiceTest, LearningOrPauseClosesTheStreamAndWritesNothing) {
  // Learning and suspension are tried one at a time, and each must close the stream for both PCM
  // and start events.
  for (bool learning : {true, false}) {
    engine.learning = learning;
    engine.suspended = !learning;
    EXPECT_EQ(send(VoicePcmEvent{pcm16({1, 2})}, 10), VoiceCapture::Close);
    EXPECT_EQ(send(VoiceStartEvent{}, 10), VoiceCapture::Close);
  }
  EXPECT_TRUE(backend.calls_of("write_virtual_mic_pcm").empty());
}

TEST_F(RemoteVoiceTest, OtherSourcesAndDroppedFrames) {
  start_take(0);
  EXPECT_EQ(send(DroppedFramesEvent{3}, 10), VoiceCapture::Unchanged);
  // Events now come from the BLE dongle, not from the take's source.
  source = std::string(kBleDongleSourceId);
  send(DroppedFramesEvent{5}, 20);
  send(VoicePcmEvent{pcm16({1, 2})}, 30);
  // Only the receiver's 3 dropped frames count, and the dongle's PCM adds no samples.
  EXPECT_EQ(engine.take_counters.dropped_frames, 3u);
  EXPECT_EQ(engine.voice.sample_count, 0u);
}

}  // namespace
}  // namespace zx
