/*
 * Exercises the voice take state machine with a fake backend and explicit millisecond times. A
 * take starts from a key press and runs on one of two sources. On the computer microphone the
 * trigger keys are held directly. On remote audio a request opens capture, and a later audio start
 * opens the virtual microphone feed, schedules the voice-input hotkey and may hold audio back.
 * Timer and check calls press due keys, flush held audio and end long takes. Ending or finishing
 * sets the playback tail, releases keys, closes the feed and summarises statistics.
 */
#include "voice_take/voice_take.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_backend.hpp"
#include "voice_take/voice_take_messages.hpp"

namespace zx {
namespace {

using testing::FakeBackend;
using testing::FakeCall;

// Remote microphone with alt as the trigger; both modes default to Hold.
VoiceConfig remote_config(TriggerMode trigger = TriggerMode::Hold, RecordMode record = RecordMode::Hold) {
  VoiceConfig config;
  config.mic_source = MicSource::Remote;
  config.trigger_keys = {"alt"};
  config.trigger_mode = trigger;
  config.record_mode = record;
  return config;
}

// Same keys and trigger mode, but the audio comes from the computer microphone.
VoiceConfig computer_config(RecordMode record = RecordMode::Hold) {
  VoiceConfig config = remote_config(TriggerMode::Hold, record);
  config.mic_source = MicSource::Computer;
  return config;
}

const std::optional<std::string> kUsb = std::string(kReceiverSourceId);

class VoiceTakeTest : public ::testing::Test {
 protected:
  // Calls the key path with the receiver source; ready says whether the channel may be used.
  VoiceStep press(const VoiceConfig& config, bool pressed, std::uint64_t now, bool ready = true) {
    return start_voice_from_remote(take, pressed, config, true, ready, kUsb, std::nullopt, now, backend);
  }
  // A remote take requested at `at` whose audio starts at once.
  void start_remote(const VoiceConfig& config, std::uint64_t at) {
    ASSERT_EQ(press(config, true, at).capture, VoiceCapture::Open);
    // The fourth argument false means not forced, so this start must fall within the open request.
    const VoiceStep step = start_voice_take(take, config, at, false, kUsb, std::nullopt, backend);
    ASSERT_EQ(step.events, VoiceOutputs{VoiceStarted{true}});
  }

  VoiceTake take;
  FakeBackend backend;
};

TEST_F(VoiceTakeTest, ComputerMicrophoneHoldPressesAndReleasesTheKeys) {
  const VoiceConfig config = computer_config();
  // The computer microphone starts at once and reports false, where a remote take reports true.
  EXPECT_EQ(press(config, true, 100).events, VoiceOutputs{VoiceStarted{false}});
  EXPECT_EQ(take.take_feed, TakeFeed::ComputerMic);
  const VoiceStep end = press(config, false, 900);
  // Capture stays Unchanged because no remote stream was ever opened.
  EXPECT_EQ(end.capture, VoiceCapture::Unchanged);
  EXPECT_EQ(end.events, VoiceOutputs{VoiceStopped{}});
  EXPECT_EQ(
      backend.calls_of("hold_key_combo"),
      (std::vector<FakeCall>{{"hold_key_combo", {"alt", "true"}}, {"hold_key_combo", {"alt", "false"}}}));
  EXPECT_EQ(take.take_feed, TakeFeed::None);
}

TEST_F(VoiceTakeTest, ToggleRecordModeEndsOnTheSecondPressOnly) {
  const VoiceConfig config = computer_config(RecordMode::Toggle);
  press(config, true, 0);
  // In Toggle record mode the release does nothing, and the take keeps running.
  EXPECT_TRUE(press(config, false, 10).events.empty());
  EXPECT_TRUE(take.running());
  EXPECT_EQ(press(config, true, 20).events, VoiceOutputs{VoiceStopped{}});
  EXPECT_FALSE(take.running());
}

TEST_F(VoiceTakeTest, RemoteRequestFailuresCarryTheirCodes) {
  // With ready false the error is the channel-not-ready message with code 0.
  EXPECT_EQ(press(remote_config(), true, 0, false).events,
            (VoiceOutputs{VoiceError{std::string(voice_msg::kChannelNotReady), 0}}));
  backend.fail("virtual_mic_readiness", "驱动缺失");
  const VoiceStep step = press(remote_config(), true, 0);
  EXPECT_EQ(step.capture, VoiceCapture::Unchanged);
  // A failing readiness check passes the backend's text through with code 1 and leaves the take
  // idle.
  EXPECT_EQ(step.events, (VoiceOutputs{VoiceError{"驱动缺失", 1}}));
  EXPECT_EQ(take.take_state, TakeState::Idle);
}

TEST_F(VoiceTakeTest, ReleaseBeforeTheAudioStartsRefusesTheLateStart) {
  const VoiceConfig config = remote_config();
  EXPECT_EQ(press(config, true, 0).capture, VoiceCapture::Open);
  // Releasing before audio arrives closes capture but remembers the receiver as the pending
  // source.
  EXPECT_EQ(press(config, false, 300).capture, VoiceCapture::Close);
  EXPECT_EQ(take.pending_source, kUsb);
  // Even forced, a start after the release is refused, and no feed is opened.
  const VoiceStep late = start_voice_take(take, config, 400, true, kUsb, std::nullopt, backend);
  EXPECT_EQ(late.capture, VoiceCapture::Close);
  EXPECT_TRUE(late.events.empty());
  EXPECT_FALSE(take.running());
  EXPECT_TRUE(backend.calls_of("open_virtual_mic_feed_on").empty());
}

TEST_F(VoiceTakeTest, StopWhileWaitingMatchesAnyBluetoothSourceOnly) {
  struct Case {
    std::optional<std::string> source;
    bool matches;
  };
  // Every ble: id and the absent source match the any-dongle id; the receiver does not.
  const Case cases[] = {
      {"ble:AA:BB:CC:DD:EE:FF", true}, {"ble:dongle", true}, {kUsb, false}, {std::nullopt, true}};
  for (const Case& c : cases) {
    VoiceTake fresh;
    fresh.take_state = TakeState::Armed;
    // Stopping an armed take asks for capture to stop and then waits for any dongle.
    EXPECT_TRUE(stop_voice_take(fresh, backend).stop_capture);
    EXPECT_EQ(fresh.pending_source, std::string(kAnyDongleSourceId));
    EXPECT_EQ(clear_pending_voice_source(fresh, c.source), c.matches) << c.source.value_or("<none>");
  }
}

TEST_F(VoiceTakeTest, AudioStartAfterTheRequestLapsedStartsOnlyWhenForced) {
  const VoiceConfig config = remote_config();
  press(config, true, 0);
  // 10001 ms after the request it has lapsed, so an unforced start yields nothing while a forced
  // one still starts.
  EXPECT_TRUE(start_voice_take(take, config, 10001, false, kUsb, std::nullopt, backend).events.empty());
  EXPECT_FALSE(take.running());
  EXPECT_EQ(start_voice_take(take, config, 10001, true, kUsb, std::nullopt, backend).events,
            VoiceOutputs{VoiceStarted{true}});
  EXPECT_EQ(take.take_feed, TakeFeed::RemoteAudio);
}

TEST_F(VoiceTakeTest, SettleDelayMakesTheKeysDueAndHoldsAudioBack) {
  backend.answers().virtual_mic_feed_state = 460;  // the bridge switched the default input in 120 ms
  start_remote(remote_config(), 1000);
  // The feed state returned on opening, 460, delays the hotkey: 1000 + 460 = 1460.
  EXPECT_EQ(take.hotkey_due_at_ms, 1460u);
  EXPECT_EQ(take.buffer_until_ms, 1710u);  // no answer on microphone use: 250 ms after the keys
  EXPECT_TRUE(backend.calls_of("hold_key_combo").empty());

  VoiceOutputs events;
  // Returns true before the due time too, but presses nothing until 1460.
  EXPECT_TRUE(press_voice_hotkey_when_due(take, 1459, backend, events));
  EXPECT_TRUE(backend.calls_of("hold_key_combo").empty());
  EXPECT_TRUE(press_voice_hotkey_when_due(take, 1460, backend, events));
  EXPECT_EQ(backend.calls_of("hold_key_combo").size(), 1u);
  EXPECT_TRUE(take.keys_pressed);

  take.prebuffer.assign(640, 0);  // 20 ms held back
  // At 1500 the hold-back is still on, so the 640 bytes stay held.
  ASSERT_TRUE(check_ime_recording(take, 1500, false, backend, events));
  EXPECT_EQ(take.prebuffer.size(), 640u);
  // At 1710 the held bytes go out in one write, and fed time counts from then.
  ASSERT_TRUE(check_ime_recording(take, 1710, false, backend, events));
  EXPECT_TRUE(take.prebuffer.empty());
  EXPECT_EQ(backend.calls_of("write_virtual_mic_pcm"),
            (std::vector<FakeCall>{{"write_virtual_mic_pcm", {"640"}}}));
  EXPECT_EQ(take.fed_since_ms, 1710u);
  EXPECT_EQ(take.fed_audio_ms, 20u);
  EXPECT_TRUE(events.empty());
}

TEST_F(VoiceTakeTest, KnownMicrophoneUseFlushesEarlyOrWarnsAtTheEnd) {
  backend.answers().virtual_mic_in_use = false;
  start_remote(remote_config(), 0);
  // A microphone known to be unused holds audio back for 2500 ms.
  EXPECT_EQ(take.buffer_until_ms, 2500u);
  take.prebuffer.assign(64, 0);
  VoiceOutputs events;
  ASSERT_TRUE(check_ime_recording(take, 2499, false, backend, events));
  EXPECT_EQ(take.prebuffer.size(), 64u);
  ASSERT_TRUE(check_ime_recording(take, 2500, false, backend, events));
  // When the window ends with the microphone still unused, a notice is emitted rather than an
  // error.
  EXPECT_EQ(events, VoiceOutputs{VoiceNotice{std::string(voice_msg::kNotRecordingFromVirtualMic)}});

  VoiceTake early;
  backend.answers().virtual_mic_in_use = false;
  ASSERT_TRUE(press_voice_hotkey(early, true, remote_config(), std::nullopt, 0, backend));
  early.prebuffer.assign(64, 0);
  // The microphone turns used after the hotkey, so the next check flushes early and clears the
  // deadline with no event.
  backend.answers().virtual_mic_in_use = true;
  VoiceOutputs none;
  ASSERT_TRUE(check_ime_recording(early, 100, false, backend, none));
  EXPECT_FALSE(early.buffer_until_ms.has_value());
  EXPECT_TRUE(none.empty());
}

TEST_F(VoiceTakeTest, ManualTriggerPressesNothingAndHoldsNothingBack) {
  start_remote(remote_config(TriggerMode::Manual), 0);
  // A Manual trigger sets neither a hotkey deadline nor a hold-back.
  EXPECT_FALSE(take.buffer_until_ms.has_value());
  EXPECT_FALSE(take.hotkey_due_at_ms.has_value());
  VoiceOutputs events;
  finish_voice_take(take, backend, events);
  EXPECT_TRUE(backend.calls_of("hold_key_combo").empty());
  EXPECT_TRUE(backend.calls_of("press_key_combo").empty());
}

TEST_F(VoiceTakeTest, EndSetsTheTailAfterTheQueuedAudio) {
  backend.answers().virtual_mic_in_use = true;
  start_remote(remote_config(), 0);
  take.buffer_until_ms.reset();
  take.fed_since_ms = 1000;
  take.fed_audio_ms = 2000;
  VoiceOutputs events;
  end_voice_take(take, 1500, backend, events);
  // Queued audio ends at 1000 + 2000 = 3000, which is 1500 ms after the end at 1500; the expected
  // tail adds 150 ms more, giving 1650.
  EXPECT_EQ(take.tail_until_ms, 1500u + 1650u);
  end_voice_take(take, 1600, backend, events);  // a tail already set stays
  EXPECT_EQ(take.tail_until_ms, 3150u);
  EXPECT_TRUE(events.empty());
}

TEST_F(VoiceTakeTest, KeyFailureClosesTheFeedAndReportsAFailedRestore) {
  backend.fail("hold_key_combo", "没有辅助功能权限");
  backend.fail("close_virtual_mic_feed", "设备忙");
  const VoiceConfig config = remote_config();
  press(config, true, 0);
  const VoiceStep step = start_voice_take(take, config, 0, false, kUsb, std::nullopt, backend);
  EXPECT_EQ(step.capture, VoiceCapture::Close);
  // Both failures join into one message with code 5, and the feed counts as closed even though
  // restoring the microphone failed.
  EXPECT_EQ(step.events,
            (VoiceOutputs{VoiceError{
                "无法触发语音输入法快捷键：没有辅助功能权限；同时还原默认麦克风失败：设备忙", 5}}));
  EXPECT_EQ(take.take_feed, TakeFeed::None);
}

TEST_F(VoiceTakeTest, FinishSummarisesTheStatistics) {
  start_remote(remote_config(TriggerMode::Toggle), 0);
  VoiceOutputs events;
  finish_voice_take(take, backend, events);
  EXPECT_FALSE(take.last_stats.has_value());  // no processed samples

  // A second take starts at 100 on the same object after the first one finished.
  start_remote(remote_config(TriggerMode::Toggle), 100);
  take.sample_count = 4;
  take.raw_sum = -7;
  take.raw_square_sum = 4 * 100.0 * 100.0;
  take.processed_square_sum = 4 * 2.5 * 2.5;
  take.clipped_count = 1;
  take.peak = 29204;
  finish_voice_take(take, backend, events);
  // The raw sum −7 over 4 samples is −1.75, expected as −1. Raw squares give an RMS of 100 and
  // processed ones 2.5, expected as 3. The clipped count and peak pass through.
  EXPECT_EQ(take.last_stats, (VoiceTakeStats{4, 1, -1, 100, 3, 29204}));
  EXPECT_EQ(backend.calls_of("press_key_combo").size(), 4u);  // toggled on and off twice
  EXPECT_EQ(backend.calls_of("close_virtual_mic_feed").size(), 2u);
}

TEST_F(VoiceTakeTest, TimersEndALongTakeAndDropALapsedRequest) {
  start_remote(remote_config(), 0);
  take.buffer_until_ms.reset();
  VoiceOutputs events;
  // The take limit is 60000 ms: at 59999 nothing happens, and at 60000 the take stops and reports
  // the limit.
  EXPECT_FALSE(run_voice_take_timers(take, 59999, backend, events));
  EXPECT_TRUE(run_voice_take_timers(take, 60000, backend, events));
  EXPECT_EQ(events, (VoiceOutputs{VoiceStopped{}, VoiceLimitReached{}}));

  // A new request at 100000 stays armed; 10001 ms later the timers drop it and clear the
  // requesting source.
  press(remote_config(), true, 100000);
  EXPECT_EQ(take.take_state, TakeState::Armed);
  run_voice_take_timers(take, 110001, backend, events);
  EXPECT_EQ(take.take_state, TakeState::Idle);
  EXPECT_FALSE(take.requesting_source.has_value());
}

TEST(VoiceLevel, FollowsTheBlockLoudness) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pcm;
    std::uint8_t level;
  };
  // Full scale pairs −32768 with 32767 and gives the top level 100; a lone byte holds no sample
  // and gives 0.
  const Case cases[] = {
      {"full scale", {0x00, 0x80, 0xFF, 0x7F}, 100},
      {"silence", {0, 0, 0, 0}, 0},
      {"one byte", {0x7F}, 0},
      {"quiet", {0x00, 0x04}, 16},  // 1024 / 32768 × 500 = 15.6
  };
  for (const Case& c : cases) EXPECT_EQ(compute_voice_level(c.pcm), c.level) << c.name;
}

}  // namespace
}  // namespace zx
