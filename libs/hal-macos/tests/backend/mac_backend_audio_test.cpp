// The backend's audio operations over the audio bridge on the audio twin, and one dictation take of the
// engine's voice pipeline played through them.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_bridge/audio_bridge.hpp"
#include "audio_bridge/audio_bridge_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/source_event.hpp"
#include "mac_backend_fixture.hpp"
#include "remote_voice/audio_conditioning.hpp"
#include "remote_voice/remote_voice_events.hpp"
#include "voice_take/voice_take.hpp"

namespace zx::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Device ids the audio twin reports. The third carries the virtual microphone's UID, which is what
// makes the virtual mic count as present.
constexpr std::uint32_t kBuiltInMic = 20;
constexpr std::uint32_t kHeadset = 30;
constexpr std::uint32_t kVirtualMic = 40;

class MacBackendAudioTest : public MacBackendTest {
 protected:
  // The built-in microphone starts as the default input, so both the switch to the virtual mic and
  // the restore afterwards can be observed.
  MacBackendAudioTest() {
    audio->set_devices({
        {kBuiltInMic, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", audio_buffer_list_bytes({})},
        {kHeadset, "HeadsetDevice", "Headset", audio_buffer_list_bytes({1})},
        {kVirtualMic, "ZentravoxAudioDevice_UID", "Zentravox Microphone", audio_buffer_list_bytes({2})},
    });
    audio->set_default_input(kBuiltInMic);
  }
};

TEST_F(MacBackendAudioTest, AudioOperationsReachTheBridge) {
  EXPECT_TRUE(backend->virtual_mic_present());
  EXPECT_TRUE(backend->virtual_mic_readiness(std::nullopt).has_value());
  // A named output device that matches nothing fails readiness with this text.
  EXPECT_EQ(backend->virtual_mic_readiness("Nowhere").error(),
            "未找到指定的音频输出设备「Nowhere」，请检查音频路由设置或改选「用电脑麦克风」。");
  EXPECT_EQ(backend->virtual_mic_in_use(), std::nullopt);  // the interface's default stays
  EXPECT_EQ(backend->virtual_mic_feed_state(), 0u);

  // With a 120 ms switch, the opened feed reports 460. The remote-take test below sees its trigger
  // key go down at that same 460.
  audio->set_switch_duration_ms(120);
  ASSERT_TRUE(backend->open_virtual_mic_feed(true, 0.0f).has_value());
  EXPECT_EQ(backend->virtual_mic_feed_state(), 460u);
  // Opening switched the default input to the virtual mic; closing below switches it back.
  EXPECT_EQ(audio->default_input(), kVirtualMic);
  EXPECT_EQ(backend->write_virtual_mic_pcm(Bytes(64002, 1)).value(), true);
  EXPECT_EQ(backend->write_virtual_mic_pcm(Bytes(2, 1)).value(), false);  // older audio dropped
  ASSERT_TRUE(backend->close_virtual_mic_feed().has_value());
  EXPECT_EQ(audio->default_input(), kBuiltInMic);
  EXPECT_EQ(backend->write_virtual_mic_pcm(Bytes(2, 1)).value(), true);  // no feed: discarded

  // The WAV test plays into the named device without switching; its flag and its stop's error are dropped.
  ASSERT_TRUE(backend->open_virtual_mic_feed_on(false, " headset ", 0.0f).has_value());
  EXPECT_EQ(audio->last_queue()->device_uid, "HeadsetDevice");
  EXPECT_EQ(backend->virtual_mic_feed_state(), 0u);
  EXPECT_TRUE(backend->write_virtual_mic_test_pcm(Bytes(64002, 1)).has_value());
  EXPECT_TRUE(backend->write_virtual_mic_test_pcm(Bytes(2, 1)).has_value());
  backend->close_virtual_mic_test_feed();
  // Closing the test feed stops its queue.
  EXPECT_EQ(audio->running_queues(), 0);

  ASSERT_TRUE(backend->open_virtual_mic_feed(true, 0.0f).has_value());
  // A failed write of the default input makes the restore fail. The restore stays pending, so a
  // later close retries it once the twin succeeds again.
  audio->set_call_status(AudioCall::WriteDefaultInput, -1);
  EXPECT_EQ(backend->close_virtual_mic_feed().error(), audio_msg::kRestoreFailed);
  ASSERT_TRUE(backend->open_virtual_mic_feed(true, 0.0f).has_value());
  backend->close_virtual_mic_test_feed();  // the restore fails again, silently
  audio->set_call_status(AudioCall::WriteDefaultInput, 0);
  EXPECT_TRUE(backend->close_virtual_mic_feed().has_value());  // the pending restore goes through
  EXPECT_EQ(audio->default_input(), kBuiltInMic);
}

TEST_F(MacBackendAudioTest, ReleasingTheBackendWithASwitchedFeedPutsTheInputBack) {
  ASSERT_TRUE(backend->open_virtual_mic_feed(true, 0.0f).has_value());
  ASSERT_TRUE(backend->write_virtual_mic_pcm(Bytes(640, 1)).has_value());
  EXPECT_EQ(audio->default_input(), kVirtualMic);
  // Destroying the backend with a switched feed restores the built-in mic, stops every queue and
  // disposes each queue that was created.
  backend.reset();
  EXPECT_EQ(audio->default_input(), kBuiltInMic);
  EXPECT_EQ(audio->running_queues(), 0);
  EXPECT_EQ(audio->queues_created(), audio->queues_disposed());
}

// Makes one block of a 440 Hz sine at 16 kHz as little-endian 16-bit samples. Time counts from
// block*samples, so consecutive blocks continue the same wave; 320 samples are 20 ms.
Bytes tone_block(int block, int samples, double amplitude) {
  Bytes out;
  for (int i = 0; i < samples; ++i) {
    const double t = static_cast<double>(block * samples + i) / 16000.0;
    const auto s =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * t)));
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

TEST_F(MacBackendAudioTest, ARemoteTakeWaitsForTheSwitchThenFlushesItsHeldBackAudioInOrder) {
  EngineState engine;
  Remote remote;
  remote.id = "r1";
  remote.voice_protocol = VoiceProtocol::Usb04160602;
  remote.voice.mic_source = MicSource::Remote;
  remote.voice.trigger_mode = TriggerMode::Hold;
  remote.voice.input_routing = InputRouting::Auto;
  remote.voice.gain_db = 6.0f;
  engine.library.remotes.push_back(remote);
  engine.library.active = "r1";
  // One remote set to hold-to-talk with remote mic audio, automatic routing and 6 dB gain, made
  // active and given the voice pipeline.
  install_voice_pipeline(engine.hooks);
  const std::optional<std::string> source = std::string(kReceiverSourceId);
  UiNotifications notes;
  // send and tick set the clock to the event's time before handing over to the voice handler or
  // the take timers, so times in the test are offsets from start_ms.
  const auto send = [&](const SourceEvent& event, std::uint64_t at) {
    clock.set(start_ms + at);
    return engine.hooks.voice_events->handle_voice_event(engine, source, event, start_ms + at, *backend,
                                                         notes);
  };
  const auto tick = [&](std::uint64_t at) {
    clock.set(start_ms + at);
    VoiceOutputs events;
    run_voice_take_timers(engine.voice, start_ms + at, *backend, events);
  };
  // What the engine's conditioning makes of each block, on a take of its own.
  VoiceTake shadow;
  // A separate take with the same gain conditions each block as the real take will. expected
  // therefore holds the bytes the virtual mic should play.
  shadow.gain_db = remote.voice.gain_db;
  std::string expected;
  const auto speak = [&](int block, std::uint64_t at) {
    const Bytes raw = tone_block(block, 320, 6000.0);
    const Bytes processed = condition_voice_chunk(shadow, raw);
    expected.append(processed.begin(), processed.end());
    send(VoicePcmEvent{raw}, at);
  };

  audio->set_switch_duration_ms(120);
  // Starting the take opens capture. After the start event, the input is already on the virtual
  // mic and the feed reports 460.
  const VoiceStep request = start_voice_from_remote(engine.voice, true, remote.voice, true, true, source,
                                                    std::nullopt, start_ms, *backend);
  ASSERT_EQ(request.capture, VoiceCapture::Open);
  send(VoiceStartEvent{}, 0);
  ASSERT_EQ(engine.voice.take_feed, TakeFeed::RemoteAudio);
  EXPECT_EQ(audio->default_input(), kVirtualMic);
  EXPECT_EQ(backend->virtual_mic_feed_state(), 460u);

  speak(0, 100);
  speak(1, 300);
  // Nothing is posted before 460. At 460 the switch has settled and the trigger key goes down.
  tick(459);
  EXPECT_TRUE(posted().empty());
  tick(460);
  ASSERT_FALSE(posted().empty());
  EXPECT_EQ(posted().front().at_ms, 460u);  // the trigger key goes down once the switch settled
  speak(2, 600);
  // At 709 the pumped output is still silence, because audio is held until 250 ms after the key at
  // 460.
  tick(709);
  audio->pump(6);
  EXPECT_EQ(audio->played().find_first_not_of('\0'), std::string::npos);  // still held back
  tick(710);  // 250 ms after the keys: the held-back audio goes out
  speak(3, 720);
  send(VoiceEndEvent{}, 740);
  audio->pump(40);

  const std::string played = audio->played();
  // All four conditioned blocks appear in order and back to back, with only silence before them.
  const std::size_t at = played.find(expected);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(played.substr(0, at).find_first_not_of('\0'), std::string::npos);

  ASSERT_TRUE(engine.voice.tail_until_ms.has_value());
  // Running the timers at the end of the tail closes the take: the input is restored, queues are
  // stopped and no key is held.
  tick(*engine.voice.tail_until_ms - start_ms);
  EXPECT_EQ(engine.voice.take_feed, TakeFeed::None);
  EXPECT_EQ(audio->default_input(), kBuiltInMic);
  EXPECT_EQ(audio->running_queues(), 0);
  EXPECT_EQ(keys.held(), 0u);
}

}  // namespace
}  // namespace zx::testing
