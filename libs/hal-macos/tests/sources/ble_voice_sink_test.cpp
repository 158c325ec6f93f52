/*
 * Exercises the BLE voice sink from two entry points. voice_take_logger is called directly with
 * timestamps and chunk kinds. on_ble_voice_event receives BleVoiceMessage variants through
 * SourceControls and a VoiceSenderCell. Results are read back from voice.log under a temporary
 * home, from the recording publisher, the recording BTLE log reader or voice client, and from the
 * shared engine state. The take log and the BLE voice status are process-wide, so each test must
 * leave them reset. A final test checks that the channel client's send calls come out of the
 * channel in order, as typed BleVoiceCommand values.
 */
#include "sources/ble_voice_sink.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_fixture.hpp"
#include "source_fakes/recording_sources.hpp"
#include "sources/learned_voice_devices.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"
#include "temp_home.hpp"

namespace zx {
namespace {

using Msg = BleVoiceMessage;
using testing::TempHome;

// Members are constructed in declaration order, and controls holds clock, engine, backend and
// publisher, so those four must stay declared above it.
class BleVoiceSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_voice_take_log_for_tests();
    publisher.watch(&engine);
    *lock_ble_voice_status() = BleVoiceStatus{};
  }
  // Drops the sources held by controls before clearing the shared take log and status, so the next
  // test starts from nothing.
  void TearDown() override {
    controls.drop_all();
    reset_voice_take_log_for_tests();
    *lock_ble_voice_status() = BleVoiceStatus{};
  }
  std::string voice_log() const { return testing::TempHome::read(home.data_dir() / "logs/voice.log"); }
  // The leading space skips whatever the logger writes before the message, and the trailing
  // newline stops a match on a longer line, so "busy=true" cannot match a line that continues
  // after it.
  bool has_line(const std::string& line) const {
    return voice_log().find(" " + line + "\n") != std::string::npos;
  }

  testing::TempHome home{"zx-ble-sink-"};
  // The fake clock starts at 5000 ms, not zero, so tests that read elapsed times see differences
  // rather than absolute values.
  testing::FakeClock clock{5'000};
  testing::FakeBackend backend;
  SharedEngine engine{EngineState{}};
  testing::RecordingPublisher publisher;
  SourceControls controls{clock, engine, backend, publisher};
  VoiceSenderCell cell;
};

// A take of 60 chunks of 640 bytes, sent 20 ms apart while the engine is busy; the engine-busy
// flag is the fourth argument.
TEST_F(BleVoiceSinkTest, VoiceLogOfATakeWithTheEngineBusy) {
  voice_take_logger(1000, VoiceTakeLogKind::Start, 0, true, VoiceCapture::Unchanged, std::nullopt, 0);
  for (int i = 0; i < 60; ++i)
    voice_take_logger(1000 + 20 * i, VoiceTakeLogKind::Audio, 640, true, VoiceCapture::Unchanged,
                      std::nullopt, 0);
  // Closing the capture at End is what puts the link command line with active=false into the log.
  voice_take_logger(2200, VoiceTakeLogKind::End, 0, true, VoiceCapture::Close, std::nullopt, 0);
  EXPECT_TRUE(has_line("ble start busy=true")) << voice_log();
  // 1200 ms is 2200 - 1000, and audio_ms=1200 is 60 chunks at 20 ms each.
  EXPECT_TRUE(has_line("ble end after 1200 ms chunks=60 audio_ms=1200 idle_chunks=0 busy=true"))
      << voice_log();
  EXPECT_TRUE(has_line("link command active=false at 0 ms")) << voice_log();
}

// Audio arrives before any Start, so the two orphan chunks form an open take that the later Start
// then reports.
TEST_F(BleVoiceSinkTest, VoiceLogOfAudioWithoutATake) {
  voice_take_logger(500, VoiceTakeLogKind::Audio, 64, false, VoiceCapture::Unchanged, std::nullopt, 0);
  voice_take_logger(520, VoiceTakeLogKind::Audio, 64, false, VoiceCapture::Unchanged, std::nullopt, 0);
  voice_take_logger(530, VoiceTakeLogKind::Start, 0, false, VoiceCapture::Open, std::nullopt, 0);
  voice_take_logger(540, VoiceTakeLogKind::Other, 0, false, VoiceCapture::Unchanged,
                    std::string("frames=1 gaps=0"), 70);
  voice_take_logger(900, VoiceTakeLogKind::End, 0, false, VoiceCapture::Unchanged, std::nullopt, 0);
  voice_take_logger(950, VoiceTakeLogKind::End, 0, false, VoiceCapture::Unchanged, std::nullopt, 0);
  // Only the first orphan chunk is logged; the one at 520 ms must not produce a "(chunk 2)" line.
  EXPECT_TRUE(has_line("audio without a take after 0 ms (chunk 1)")) << voice_log();
  EXPECT_EQ(voice_log().find("(chunk 2)"), std::string::npos);
  EXPECT_TRUE(has_line("start while previous take open (chunks=2)"));
  EXPECT_TRUE(has_line("link command active=true at 0 ms"));
  // 10 ms is 540 - 530, the time since the Start; the extra text is appended as given.
  EXPECT_TRUE(has_line("take stopped at 10 ms frames=1 gaps=0"));
  // 370 ms is 900 - 530, measured from the Start at 530.
  EXPECT_TRUE(has_line("ble end after 370 ms chunks=0 audio_ms=0 idle_chunks=0 busy=false"));
  // The second End finds no take since the first one, so it measures from 0 and reports 950 ms.
  EXPECT_TRUE(has_line("ble end after 950 ms chunks=0 audio_ms=0 idle_chunks=0 busy=false"));
}

// The reader gets one target per event: an empty one after the identity alone, the identifier with
// both ids once the PnP ID is known, and an empty one again after the identity is cleared.
TEST_F(BleVoiceSinkTest, IdentityAndPnpAimTheLogReaderAndToastsArePublished) {
  auto reader = std::make_shared<testing::RecordingBtleLogReader>();
  controls.set_btle_log(reader);
  on_ble_voice_event(controls, cell, Msg{Msg::Identity{"AAAA-1"}});
  on_ble_voice_event(controls, cell, Msg{Msg::PnpId{BlePnpId{0x18D1, 0x9450}}});
  on_ble_voice_event(controls, cell, Msg{Msg::Identity{std::nullopt}});
  EXPECT_EQ(reader->targets,
            (std::vector<BtleLogTarget>{
                {std::nullopt, 0, 0}, {std::string("AAAA-1"), 0x18D1, 0x9450}, {std::nullopt, 0, 0}}));
  EXPECT_FALSE(lock_ble_voice_status()->pnp_seen);

  // HUD text is published unchanged as a toast whose flag is true.
  on_ble_voice_event(controls, cell, Msg{Msg::HudText{"电脑蓝牙已关闭：遥控器麦克风需要打开蓝牙。"}});
  ASSERT_FALSE(publisher.published.empty());
  EXPECT_EQ(publisher.published.back(),
            (UiNotifications{ToastNote{"电脑蓝牙已关闭：遥控器麦克风需要打开蓝牙。", true}}));
}

TEST_F(BleVoiceSinkTest, LearnedVoiceNoticeOnlyWhileLearningLogsPressesThenReleases) {
  std::vector<std::string> learn_log;
  // The assertion inside the callback proves the learn line is written before the press is
  // published.
  controls.learn_log = [&](std::string line) {
    EXPECT_TRUE(publisher.published.empty()) << "the line comes before the press";
    learn_log.push_back(std::move(line));
  };
  // Outside learning mode the notice is dropped: nothing is logged or published.
  on_ble_voice_event(controls, cell, Msg{Msg::LearnedVoiceNotice{}});
  EXPECT_TRUE(publisher.published.empty());
  EXPECT_TRUE(learn_log.empty());
  // The learn flag is global, so it is set only around the one call and cleared right after.
  system_bluetooth_learn_flag() = true;
  on_ble_voice_event(controls, cell, Msg{Msg::LearnedVoiceNotice{}});
  system_bluetooth_learn_flag() = false;
  EXPECT_EQ(learn_log, (std::vector<std::string>{"learned atv:voice (built-in Bluetooth)"}));
  EXPECT_EQ(publisher.published,
            (std::vector<UiNotifications>{{LearnedKey{"atv:voice", true, std::nullopt}},
                                          {LearnedKey{"atv:voice", false, std::nullopt}}}));
  // Exactly one 150 ms sleep is recorded, the only delay in the press and release pair.
  EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{150}));
}

// A start, one 640-byte chunk of zeros and an end 20 ms later; the end line reports idle_chunks=1
// for that chunk.
TEST_F(BleVoiceSinkTest, VoiceEventsReachTheEngineAndTheVoiceLog) {
  on_ble_voice_event(controls, cell, Msg{Msg::VoiceStart{}});
  on_ble_voice_event(controls, cell, Msg{Msg::VoicePcm{std::vector<uint8_t>(640, 0)}});
  clock.advance(20);
  on_ble_voice_event(controls, cell, Msg{Msg::VoiceEnd{}});
  EXPECT_TRUE(has_line("ble start busy=false")) << voice_log();
  EXPECT_TRUE(has_line("audio without a take after 0 ms (chunk 1)")) << voice_log();
  EXPECT_TRUE(has_line("ble end after 20 ms chunks=1 audio_ms=20 idle_chunks=1 busy=false")) << voice_log();
  // Nothing may be published while the engine lock is held.
  EXPECT_FALSE(publisher.published_under_lock);
}

// Builds a real engine from a library of two Bluetooth remotes: one with no address and one with
// an address.
TEST(BleVoiceSinkPnp, AConfiguredBluetoothRemoteWithoutProtocolGetsAtvVoiceOnce) {
  testing::TempHome home{"zx-ble-pnp-"};
  using engine_test::bluetooth;
  Remote plain = engine_test::remote("r1", "遥控器", {bluetooth()}, {engine_test::profile("p", "P")});
  Remote addressed = engine_test::remote("r2", "另一个", {bluetooth({"aa:bb:cc:dd:ee:ff"})},
                                         {engine_test::profile("p", "P")});
  engine_test::EngineFixture fixture(engine_test::library_of({plain, addressed}));
  SharedEngine engine(std::move(fixture.engine));
  testing::FakeClock clock;
  testing::RecordingPublisher publisher(&engine);
  SourceControls controls(clock, engine, fixture.backend, publisher);
  auto client = std::make_shared<testing::RecordingBleVoiceClient>();
  controls.set_ble_voice(client);
  VoiceSenderCell cell;

  const Msg pnp{Msg::PnpId{BlePnpId{0x1234, 0x5678}}};
  on_ble_voice_event(controls, cell, pnp);
  // Declared with the type of the remotes revision counter, to compare it after a second PnP ID.
  decltype(EngineState{}.revisions.remotes) revision;
  engine.with_lock([&](EngineState& state) {
    EXPECT_EQ(state.library.remotes[0].voice_protocol, VoiceProtocol::AtvVoice);
    EXPECT_FALSE(state.library.remotes[1].voice_protocol);  // has an address: a direct remote
    revision = state.revisions.remotes;
  });
  // The protocol change reaches remotes.json on disk, not only the in-memory library.
  EXPECT_NE(TempHome::read(fixture.dir.path() / "remotes.json").find("atv_voice"), std::string::npos);
  EXPECT_FALSE(client->log.messages().empty()) << "the client was aimed again";
  EXPECT_FALSE(publisher.published_under_lock);
  ASSERT_FALSE(publisher.published.empty());
  EXPECT_FALSE(publisher.published.back().empty());

  // The same PnP ID again must leave the revision unchanged, so the protocol is set and saved
  // once.
  on_ble_voice_event(controls, cell, pnp);
  engine.with_lock([&](EngineState& state) { EXPECT_EQ(state.revisions.remotes, revision) << "saved once"; });
  // This PnP ID matches no configured remote but is still recorded below.
  on_ble_voice_event(controls, cell, Msg{Msg::PnpId{BlePnpId{0x18D1, 0x9450}}});  // no remote of its own
  {
    auto learned = lock_learned_voice_devices();  // every PnP ID read, kept for the device list
    EXPECT_TRUE(learned->contains(UsbIdPair{0x1234, 0x5678}));
    EXPECT_TRUE(learned->contains(UsbIdPair{0x18D1, 0x9450}));
  }
  // This test has no fixture, so it drops its sources and resets the global status itself.
  controls.drop_all();
  *lock_ble_voice_status() = BleVoiceStatus{};
}

TEST(BleVoiceChannelClientTest, SendsCommandsOnTheChannel) {
  auto channel = std::make_shared<BleVoiceChannel>();
  BleVoiceChannelClient client(channel);
  client.send_enable(true);
  client.send_wanted_remote(UsbIdPair{0x18D1, 0x9450});
  // The first field of the options is toggle_mode and the second is remote_mic, as the checks
  // below confirm.
  client.send_voice_options({true, false});
  client.send_voice_capture(true);
  // Commands leave the channel in the order they were sent, one per try_receive.
  EXPECT_TRUE(std::get<BleVoiceCommand::Enable>(channel->try_receive()->value).on);
  EXPECT_EQ(std::get<BleVoiceCommand::WantedRemote>(channel->try_receive()->value).remote,
            (BlePnpId{0x18D1, 0x9450}));
  const auto options = std::get<BleVoiceCommand::VoiceOptions>(channel->try_receive()->value);
  EXPECT_TRUE(options.toggle_mode);
  EXPECT_FALSE(options.remote_mic);
  EXPECT_TRUE(std::get<BleVoiceCommand::VoiceCapture>(channel->try_receive()->value).open);
}

}  // namespace
}  // namespace zx
