// The sinks of the HID manager reader and the Bluetooth system-log reader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hid_manager/sim_hid_manager.hpp"
#include "source_fakes/recording_sources.hpp"
#include "sources/btle_log_reader.hpp"
#include "sources/hid_manager_reader.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

// Builds a consumer-page key event captured over BLE. Vendor and product vary per call so sinks
// can compare them with the voice remote's ids.
InputEvent remote_key(bool pressed, std::uint16_t vendor, std::uint16_t product) {
  RawKeyPacket packet;
  packet.source = "captured";
  packet.transport = "os_hid_ble";
  packet.vendor = vendor;
  packet.product = product;
  return InputEvent{"hid:12:233", packet, pressed};
}

class SinkTest : public ::testing::Test {
 protected:
  // Watching the engine lets the publisher record whether anything was published while the engine
  // lock was held.
  SinkTest() { publisher.watch(&engine); }
  void SetUp() override { set_voice_remote(true, 0x18D1, 0x9450); }
  void TearDown() override {
    set_voice_remote(false, 0, 0);
    controls.drop_all();
  }
  // The BLE voice status is process-wide state, so TearDown clears it for the next test.
  static void set_voice_remote(bool pnp_seen, std::uint16_t vendor, std::uint16_t product) {
    auto status = lock_ble_voice_status();
    status->pnp_seen = pnp_seen;
    status->vendor = vendor;
    status->product = product;
  }

  testing::FakeClock clock{5'000};
  testing::FakeBackend backend;
  SharedEngine engine{EngineState{}};
  testing::RecordingPublisher publisher;
  SourceControls controls{clock, engine, backend, publisher};
  std::shared_ptr<BtleLogChannel> key_seen = std::make_shared<BtleLogChannel>();
};

TEST_F(SinkTest, APressOfTheVoiceRemoteTellsTheLogReaderBeforeTheEngineSeesIt) {
  std::thread feeder;
  {
    // With the engine locked the press cannot reach it, yet KeySeen is already sent.
    auto guard = engine.lock();
    feeder = std::thread([&] { feed_hid_event(controls, key_seen, remote_key(true, 0x18D1, 0x9450)); });
    // The ten-second wait bounds the test if KeySeen never arrives. A deadlock would show up as a
    // failure here rather than a hang.
    EXPECT_EQ(key_seen->receive_for(std::chrono::seconds(10)), BtleLogMessage{BtleLogKeySeen{}});
  }
  feeder.join();
  // The press reaches the engine only after the guard is dropped, and it is published exactly
  // once.
  ASSERT_EQ(publisher.published.size(), 1u);
  EXPECT_FALSE(publisher.published_under_lock);

  feed_hid_event(controls, key_seen, remote_key(false, 0x18D1, 0x9450));  // a release: nothing
  feed_hid_event(controls, key_seen, remote_key(true, 0x18D1, 0x9451));   // another remote: nothing
  set_voice_remote(false, 0x18D1, 0x9450);
  feed_hid_event(controls, key_seen, remote_key(true, 0x18D1, 0x9450));  // PnP id not seen: nothing
  // A null channel sends nothing but still feeds the engine.
  feed_hid_event(controls, nullptr, remote_key(true, 0x18D1, 0x9450));
  EXPECT_FALSE(key_seen->try_receive().has_value());
  // Each of the five feeds published once, whether or not KeySeen went out.
  EXPECT_EQ(publisher.published.size(), 5u);
}

TEST_F(SinkTest, TheLogReadersHintNamesTheVoiceRemoteWithoutCallingTheEngine) {
  on_btle_log_event(controls, BtleKeysHint{});
  set_voice_remote(false, 0x18D1, 0x9450);
  // Without the PnP id, the hint names vendor 0 and product 0 instead of the remote.
  on_btle_log_event(controls, BtleKeysHint{});
  const ToastNote toast{
      "这只遥控器的按键被 macOS 拦下了：到「通用设置 → 补键组件」一键安装即可使用，或改用蓝牙棒直连。", true};
  ASSERT_EQ(publisher.published.size(), 2u);
  EXPECT_EQ(publisher.published[0], (UiNotifications{KeysDropped{0x18D1, 0x9450}, toast}));
  EXPECT_EQ(publisher.published[1], (UiNotifications{KeysDropped{0, 0}, toast}));
  // An ordinary source event passed to the log reader's sink just publishes once more.
  on_btle_log_event(controls, SourceEvent{remote_key(true, 1, 2)});
  EXPECT_EQ(publisher.published.size(), 3u);
  EXPECT_FALSE(publisher.published_under_lock);
}

TEST_F(SinkTest, HandlesStopTheirThreadsWhenDropped) {
  auto btle = start_btle_log_reader(controls, BtleLogReaderConfig{"/nonexistent/log"});
  ASSERT_NE(btle, nullptr);
  btle->send_target(BtleLogTarget{"AA:BB:CC:DD:EE:FF", 1, 2});
  controls.set_btle_log(btle);
  const auto channel = btle->channel();
  btle.reset();
  controls.set_btle_log(nullptr);  // the last owner: Stop, join, close
  EXPECT_TRUE(channel->closed());

  testing::FakeClock hid_clock;
  SimHidSystem hid(hid_clock);
  // The reader gets the log channel that was already closed above.
  auto reader = start_hid_reader(controls, hid, hid_clock, channel);
  reader->replace_match_list({});
  controls.set_hid_reader(reader);
  reader.reset();
  // After the join, the reader is expected to have released every manager.
  controls.set_hid_reader(nullptr);  // joins the reader thread
  EXPECT_EQ(hid.managers_alive(), 0);
}

}  // namespace
}  // namespace zx
