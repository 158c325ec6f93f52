/*
 * Tests the layer that turns voice session steps into engine messages and tears BLE voice streams
 * down. stream_transitions orders voice edges; ble_stream_events flattens a step into events plus
 * outgoing messages; pnp_events and ble_system_status_event build identity and status events. The
 * BleStream fixture sets every stream field to a non-default value, so each test can see which
 * fields a reset or stop clears and which survive. Expected status events come from the status
 * helper with a fixed source id and OS HID transport, and whole messages are compared.
 */
#include "voice/system_bluetooth_voice_streams.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using Bytes = std::vector<uint8_t>;
using Messages = std::vector<Bytes>;
using Msg = BleVoiceMessage;

// Fills source id, transport and exclusive_keys exactly as the expected events carry them, because
// comparisons are made on the whole message.
Msg status(Readiness keys, Readiness voice) {
  SourceStatus s;
  s.source_id = "ble:system";
  s.transport = SourceTransport::OsHid;
  s.keys = std::move(keys);
  s.voice = std::move(voice);
  s.exclusive_keys = false;
  return {Msg::Status{s}};
}

// The status a reset emits: keys and voice both wait for the device, and only voice carries
// user-facing text.
const Msg kWaitingStatus =
    status(Readiness::unavailable(StatusCode::WaitingForDevice, ""),
           Readiness::unavailable(StatusCode::WaitingForDevice, "等待遥控器连上电脑蓝牙。"));
// The status a stop emits last: keys still wait, and voice is marked not applicable.
const Msg kStoppedStatus =
    status(Readiness::unavailable(StatusCode::WaitingForDevice, ""), Readiness::not_applicable());
// A reset always clears the identity with an empty PnP id event.
const Msg kNoIdentity{Msg::Identity{std::nullopt}};

TEST(StreamTransitions, EndFirstThenTheChange) {
  struct Case {
    bool end_first;
    uint8_t change;
    std::vector<bool> expected;
  };
  // With end_first an end (false) comes before the change; a start adds true, an end adds false,
  // and an unknown value such as 7 adds nothing.
  const Case cases[] = {
      {false, kVoiceEnds, {false}},
      {false, kVoiceStarts, {true}},
      {false, kVoiceUnchanged, {}},
      {true, kVoiceEnds, {false, false}},
      {true, kVoiceStarts, {false, true}},
      {true, kVoiceUnchanged, {false}},
      {false, 7, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(stream_transitions(c.end_first, c.change), c.expected);
}

TEST(BleStreamEvents, OrderIsLostFramesTransitionsThenAudio) {
  // Filled in every field so the output order can be checked: dropped frames become
  // IdleAudioChunks first, then transitions, then PCM.
  AtvVoiceStep step;
  step.dropped_frames = 3;
  step.end_first = true;
  step.voice_change = kVoiceStarts;
  step.audio = {1, 2, 3, 4};
  step.messages = {{0x0C, 0x00}};
  step.key_events = {{"hid:7:4", true}};
  const auto out = ble_stream_events(true, step);
  EXPECT_EQ(
      out.events,
      (std::vector<Msg>{
          {Msg::IdleAudioChunks{3}}, {Msg::VoiceEnd{}}, {Msg::VoiceStart{}}, {Msg::VoicePcm{{1, 2, 3, 4}}}}));
  EXPECT_EQ(out.messages, (Messages{{0x0C, 0x00}}));
  EXPECT_FALSE(out.skip);

  // When the stream is not ready, messages to the remote are dropped but events still flow;
  // key_events never appear among the four events.
  const auto offline = ble_stream_events(false, step);
  EXPECT_TRUE(offline.messages.empty());
  EXPECT_EQ(offline.events.size(), 4u);
}

TEST(BleStreamEvents, EmptyStepGivesNothing) {
  const auto out = ble_stream_events(true, AtvVoiceStep{});
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(out.messages.empty());
}

TEST(PnpEvents, OneEventOnlyWithAnId) {
  EXPECT_TRUE(pnp_events(std::nullopt).events.empty());
  // Only a present id yields an event, and that event carries the same vendor and product values.
  const auto out = pnp_events(BlePnpId{0x18D1, 0x9450});
  EXPECT_EQ(out.events, (std::vector<Msg>{{Msg::PnpId{{0x18D1, 0x9450}}}}));
  EXPECT_TRUE(out.messages.empty());
  EXPECT_FALSE(out.skip);
}

TEST(BleSystemStatus, KeysFollowVoiceReadiness) {
  // When voice is ready the keys are not applicable; otherwise keys wait for the device with empty
  // text and voice keeps its own readiness.
  EXPECT_EQ(ble_system_status_event(Readiness::ready()),
            status(Readiness::not_applicable(), Readiness::ready()));
  const auto perm =
      Readiness::unavailable(StatusCode::PermissionMissing, "没有蓝牙权限，遥控器麦克风不可用。");
  EXPECT_EQ(ble_system_status_event(perm),
            status(Readiness::unavailable(StatusCode::WaitingForDevice, ""), perm));
}

class BleStream : public ::testing::Test {
 protected:
  BleVoiceStream stream;

  void SetUp() override {
    // Every field is set away from its default so the reset tests can tell cleared fields from
    // preserved ones.
    stream.ready = true;
    stream.remote_started = true;
    stream.pnp = BlePnpId{1, 2};
    stream.wanted = BlePnpId{1, 2};
    stream.last_control = 4;
    stream.low_nibble_setting = true;
    stream.central_state = 3;
    stream.toggle_setting = true;
    stream.remote_mic_setting = true;
    stream.recent_stream_ids = {0x1F, 0x03};
    stream.session.mic_allowed = true;
  }

  void start_take(uint8_t id) {
    // Starts the take directly on the session, outside ble_stream_events, so the stream sees no
    // start event.
    const auto step = atv_control(stream.session, Bytes{kAtvAudioStart, 0, 2, id});
    ASSERT_EQ(step.voice_change, kVoiceStarts);
  }
};

TEST_F(BleStream, ResetDuringATakeEndsItAndForgetsTheRemote) {
  start_take(5);
  stream.session.pending_close_id = 9;
  stream.session.open_requests = 2;
  stream.session.frame_buffer = {1, 2, 3};
  // Reset sends no close to the remote, even with stream 5 open; it emits VoiceEnd first because a
  // take ran, then the waiting status and an empty identity.
  const auto out = ble_stream_reset(stream);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(out.events, (std::vector<Msg>{{Msg::VoiceEnd{}}, kWaitingStatus, kNoIdentity}));
  EXPECT_FALSE(stream.ready);
  EXPECT_FALSE(stream.remote_started);
  EXPECT_FALSE(stream.pnp);
  EXPECT_FALSE(stream.last_control);
  EXPECT_FALSE(stream.low_nibble_setting);
  const auto& s = stream.session;
  EXPECT_FALSE(s.mic_open);
  EXPECT_FALSE(s.stream_id);
  EXPECT_FALSE(s.pending_close_id);
  EXPECT_EQ(s.open_requests, 0);
  EXPECT_TRUE(s.frame_buffer.empty());
  // Settings of the client and the remembered streams outlive the reset.
  EXPECT_EQ(stream.recent_stream_ids, (Bytes{0x1F, 0x03}));
  EXPECT_EQ(stream.wanted, (BlePnpId{1, 2}));
  EXPECT_TRUE(stream.toggle_setting);
  EXPECT_TRUE(stream.remote_mic_setting);
  EXPECT_EQ(stream.central_state, 3);
}

TEST_F(BleStream, ResetWithoutATakeReportsOnlyTheWait) {
  const auto out = ble_stream_reset(stream);
  EXPECT_EQ(out.events, (std::vector<Msg>{kWaitingStatus, kNoIdentity}));
}

TEST_F(BleStream, ResetOfAStreamThatIsNotReadyDoesNothing) {
  start_take(5);
  stream.ready = false;
  // A stream that is not ready is left untouched by reset, including its running take.
  const auto out = ble_stream_reset(stream);
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(out.messages.empty());
  EXPECT_TRUE(stream.session.mic_open);
  EXPECT_TRUE(stream.remote_started);
}

TEST_F(BleStream, StopDuringATakeClosesTheStreamFirst) {
  start_take(5);
  // Stop closes the open stream first, then emits what a reset would, then the stopped status, and
  // clears central_state.
  const auto out = ble_stream_stop(stream);
  EXPECT_EQ(out.messages, (Messages{{0x0D, 0x05}}));
  EXPECT_EQ(out.events, (std::vector<Msg>{{Msg::VoiceEnd{}}, kWaitingStatus, kNoIdentity, kStoppedStatus}));
  EXPECT_FALSE(stream.central_state);
  EXPECT_FALSE(stream.ready);
}

TEST_F(BleStream, StopWithoutAReadyRemoteOnlyReportsTheStop) {
  stream.ready = false;
  // With the stream not ready, the take is not closed and only the stopped status is emitted.
  start_take(5);  // a take the client no longer forwards
  const auto out = ble_stream_stop(stream);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(out.events, (std::vector<Msg>{kStoppedStatus}));
  EXPECT_FALSE(stream.central_state);
}

TEST_F(BleStream, StopOfAReadyRemoteWithoutATake) {
  const auto out = ble_stream_stop(stream);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(out.events, (std::vector<Msg>{kWaitingStatus, kNoIdentity, kStoppedStatus}));
}

TEST_F(BleStream, SessionStepsBecomeEngineEvents) {
  // A remote-started take, audio, then the remote's stop, as the client would forward them.
  auto out = ble_stream_events(stream.ready, atv_control(stream.session, Bytes{kAtvAudioStart, 0, 2, 7}));
  EXPECT_EQ(out.events, (std::vector<Msg>{{Msg::VoiceStart{}}}));
  out = ble_stream_events(stream.ready, atv_audio(stream.session, Bytes{0x12, 0x34}));
  ASSERT_EQ(out.events.size(), 1u);
  // Two ADPCM bytes give 4 samples, or 8 PCM bytes at 16 kHz.
  EXPECT_EQ(std::get<Msg::VoicePcm>(out.events[0].value).bytes.size(), 8u);
  // Toggle mode is cleared so the stop ends the take instead of scheduling re-opens.
  stream.session.toggle_mode = false;
  out = ble_stream_events(stream.ready, atv_control(stream.session, Bytes{kAtvAudioStop}));
  EXPECT_EQ(out.messages, (Messages{{0x0D, 0x07}}));
  EXPECT_EQ(out.events, (std::vector<Msg>{{Msg::VoiceEnd{}}}));
}

}  // namespace
}  // namespace zx
