// A voice remote on the Mac's own Bluetooth dictating into the engine: the twin's remote answers the
// client's MIC_OPEN with AUDIO_START and ADPCM frames; the client's events go through the sink into an
// engine whose voice take runs on the fake backend.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ble_central/serial_queue.hpp"
#include "ble_central/sim_ble_central.hpp"
#include "ble_voice_remote_peripheral.hpp"
#include "engine_fixture.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "source_fakes/recording_sources.hpp"
#include "sources/ble_voice_central.hpp"
#include "sources/ble_voice_client.hpp"
#include "sources/ble_voice_sink.hpp"
#include "sources/source_wiring.hpp"
#include "support/fake_clock.hpp"
#include "temp_home.hpp"

namespace zx {
namespace {

using Msg = BleVoiceMessage;
using Bytes = std::vector<uint8_t>;

constexpr char kRemoteId[] = "0b7e4d3a-1c2f-4a5b-9d8e-7f6a5b4c3d2e";
constexpr char kVoiceKey[] = "btle:1:0a01";
constexpr uint8_t kStreamId = 0x21;

macos_sim::SimPeripheralSpec voice_remote() {
  return testing::ble_voice_remote_peripheral(kRemoteId, "Voice Remote",
                                              {1, 0xD1, 0x18, 0x51, 0x94, 0x00, 0x01});
}

std::vector<Bytes> adpcm_frames() {
  std::vector<Bytes> frames;
  for (int f = 0; f < 4; ++f) {
    Bytes frame(120);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 29 + f * 13 + 7);
    frames.push_back(frame);
  }
  return frames;
}

RemoteLibrary library_with_voice_remote() {
  Connection bluetooth{ConnectionTransport::Bluetooth, 0x18D1, 0x9451, {}, std::nullopt};
  Remote remote = engine_test::remote(
      "r1", "语音遥控器", {bluetooth},
      {engine_test::profile("p", "P", {engine_test::button("mic", kVoiceKey, Action::voice())})});
  remote.voice_protocol = VoiceProtocol::AtvVoice;
  remote.voice.mic_source = MicSource::Remote;
  remote.voice.record_mode = RecordMode::Hold;
  return engine_test::library_of({remote});
}

class BleVoiceEndToEnd : public ::testing::Test {
 protected:
  BleVoiceEndToEnd() {
    fixture.backend.answers().virtual_mic_in_use = true;  // the speech application listens at once
  }
  // The engine as the program runs it: real key dispatch, voice pipeline and take.
  static EngineState with_pipeline(engine_test::EngineFixture& fixture) {
    install_engine_pipeline(fixture.engine.hooks);
    return std::move(fixture.engine);
  }
  void SetUp() override {
    reset_voice_take_log_for_tests();
    *lock_ble_voice_status() = BleVoiceStatus{};
    set_ble_voice_platform(macos_sim_platform());
    auto client = std::make_shared<BleVoiceChannelClient>(channel);
    cell.fill(client);
    controls.set_ble_voice(client);
  }
  void TearDown() override {
    core.reset();
    drain_queue();
    controls.drop_all();
    set_ble_voice_platform({});
    reset_voice_take_log_for_tests();
    *lock_ble_voice_status() = BleVoiceStatus{};
  }

  BleVoicePlatform macos_sim_platform() {
    return BleVoicePlatform{&system, &clock,
                            [](void* self, std::shared_ptr<macos_sim::SerialQueue> queue) {
                              static_cast<BleVoiceEndToEnd*>(self)->queue = std::move(queue);
                            },
                            this};
  }
  void drain_queue() {
    if (queue)
      while (queue->drain() > 0) {
      }
  }
  // The central's queue and the client's commands until both are idle; every event goes to the sink.
  void pump() {
    for (;;) {
      drain_queue();
      auto command = channel->try_receive();
      if (!command) return;
      for (const auto& event : core->step(std::move(*command), clock.now_ms())) {
        seen.push_back(event);
        on_ble_voice_event(controls, cell, event);
      }
    }
  }
  // The voice key of the active remote, as a key source hands it over, and the engine's wish for the
  // remote's microphone through the fan-out.
  void voice_key(bool pressed) {
    const SinkStep step = feed_engine(controls, std::nullopt, InputEvent{kVoiceKey, std::nullopt, pressed});
    broadcast_voice_capture(controls, step.revision, step.wanted);
    controls.publisher.publish_ui_events(step.reply.notifications);
    pump();
  }
  // A ready remote, the client aimed at it as setup does (wanted remote, options, enable).
  void connect_remote() {
    system.add_peripheral(voice_remote());
    {
      auto locked = engine.lock();
      push_ble_voice_target(locked->library, controls);
    }
    pump();
    ASSERT_TRUE(core->running());
    ASSERT_TRUE(core->stream().ready);
    seen.clear();
  }
  std::string voice_log() const { return testing::TempHome::read(home.data_dir() / "logs/voice.log"); }

  testing::TempHome home{"zx-ble-e2e-"};
  testing::FakeClock clock{10'000};
  engine_test::EngineFixture fixture{library_with_voice_remote()};
  SharedEngine engine{with_pipeline(fixture)};
  testing::RecordingPublisher publisher{&engine};
  SourceControls controls{clock, engine, fixture.backend, publisher};
  VoiceSenderCell cell;
  macos_sim::SimBleSystem system;
  std::shared_ptr<macos_sim::SerialQueue> queue;
  std::shared_ptr<BleVoiceChannel> channel = std::make_shared<BleVoiceChannel>();
  std::unique_ptr<BleVoiceClientCore> core = std::make_unique<BleVoiceClientCore>(channel, clock.now_ms());
  std::vector<Msg> seen;
};

TEST_F(BleVoiceEndToEnd, RemoteAnswersMicOpenAndTheEngineTakeRunsOnItsAudio) {
  const std::vector<Bytes> frames = adpcm_frames();
  // The remote's reference decoding: a session stepped as the client steps its own.
  AtvVoiceSession reference{.mic_allowed = true};
  const uint8_t start_search[] = {kAtvStartSearch};
  atv_control(reference, start_search);
  const Bytes audio_start = {kAtvAudioStart, 0x00, 0x02, kStreamId};
  atv_control(reference, audio_start);
  Bytes expected;
  for (const auto& frame : frames) {
    const auto step = atv_audio(reference, frame);
    expected.insert(expected.end(), step.audio.begin(), step.audio.end());
  }
  ASSERT_FALSE(expected.empty());

  system.answer_writes([&](const macos_sim::SimBleWrite& write) {
    if (write.characteristic != ble_voice_uuid::kTx || write.data.empty() || write.data[0] != kAtvMicOpen)
      return;
    system.notify(kRemoteId, ble_voice_uuid::kControl, audio_start);
    for (const auto& frame : frames) system.notify(kRemoteId, ble_voice_uuid::kAudio, frame);
  });
  connect_remote();

  voice_key(true);
  engine.with_lock([&](EngineState& state) {
    EXPECT_EQ(state.voice.take_feed, TakeFeed::RemoteAudio);
    EXPECT_EQ(state.take_counters.chunks_delivered, frames.size());
  });
  voice_key(false);

  // What the engine got from "ble:system": the start, the session's own decoding, the end.
  std::vector<Msg> voice;
  for (const auto& m : seen)
    if (std::holds_alternative<Msg::VoiceStart>(m.value) || std::holds_alternative<Msg::VoicePcm>(m.value) ||
        std::holds_alternative<Msg::VoiceEnd>(m.value))
      voice.push_back(m);
  ASSERT_GE(voice.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Msg::VoiceStart>(voice.front().value));
  EXPECT_TRUE(std::holds_alternative<Msg::VoiceEnd>(voice.back().value));
  Bytes pcm;
  for (std::size_t i = 1; i + 1 < voice.size(); ++i) {
    const auto* chunk = std::get_if<Msg::VoicePcm>(&voice[i].value);
    ASSERT_NE(chunk, nullptr) << "only audio between the start and the end";
    pcm.insert(pcm.end(), chunk->bytes.begin(), chunk->bytes.end());
  }
  EXPECT_EQ(pcm, expected);

  // The take ran on the fake backend: the feed opened, the trigger keys went down, every chunk was fed.
  EXPECT_EQ(fixture.backend.calls_of("open_virtual_mic_feed_on").size(), 1u);
  EXPECT_FALSE(fixture.backend.calls_of("hold_key_combo").empty());
  EXPECT_EQ(fixture.backend.calls_of("write_virtual_mic_pcm").size(), voice.size() - 2);
  EXPECT_EQ(system.writes().back().data, (Bytes{kAtvMicClose, kStreamId}));  // the remote was closed
  const std::string log = voice_log();
  EXPECT_NE(log.find(" ble start busy=true\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" ble end after 0 ms chunks=" + std::to_string(voice.size() - 2)), std::string::npos)
      << log;
  EXPECT_FALSE(publisher.published_under_lock);
}

TEST_F(BleVoiceEndToEnd, VoiceLogOfASixtyChunkTakeWhileTheEngineTakeRuns) {
  connect_remote();
  voice_key(true);  // the client's MIC_OPEN starts the remote's stream at once
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::holds_alternative<Msg::VoiceStart>(seen.front().value));
  for (int i = 0; i < 60; ++i) {
    clock.advance(20);
    on_ble_voice_event(controls, cell, Msg{Msg::VoicePcm{Bytes(640, 0)}});
  }
  on_ble_voice_event(controls, cell, Msg{Msg::VoiceEnd{}});
  const std::string log = voice_log();
  EXPECT_NE(log.find(" ble start busy=true\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" ble end after 1200 ms chunks=60 audio_ms=1200 idle_chunks=0 busy=true\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("audio without a take"), std::string::npos) << log;
}

TEST_F(BleVoiceEndToEnd, TakeStoppedByTheEngineLogsTheCountersOfItsTakeRecord) {
  connect_remote();
  voice_key(true);
  engine.with_lock([](EngineState& state) {
    // An older take's record must not be the one reported.
    state.event_log.append(EngineLogRecord{1, "take", "take stopped", TakeCounters{9, 9, 9, 9}});
  });
  clock.advance(20);
  on_ble_voice_event(controls, cell, Msg{Msg::VoicePcm{Bytes(640, 0)}});
  EXPECT_EQ(voice_log().find("take stopped"), std::string::npos) << "the take still runs";

  fixture.backend.fail("write_virtual_mic_pcm", "音频队列已停止");  // ends the engine's take
  clock.advance(20);
  on_ble_voice_event(controls, cell, Msg{Msg::VoicePcm{Bytes(640, 0)}});
  const std::string log = voice_log();
  // One chunk went into the microphone, the failing one was lost; the older record is not reported.
  EXPECT_NE(log.find(" take stopped at 40 ms frames=1 gaps=0 decode_drops=0 output_drops=1\n"),
            std::string::npos)
      << log;
  engine.with_lock([](EngineState& state) { EXPECT_FALSE(state.voice.running()); });
}

}  // namespace
}  // namespace zx
