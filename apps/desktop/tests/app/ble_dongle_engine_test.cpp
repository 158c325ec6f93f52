// A remote on the simulated dongle, through the collector and the program's sink, into an engine that
// runs its actions and its voice take on the fake backend.

#include <gtest/gtest.h>

#include "app/ble_dongle_source.hpp"
#include "collector/collector.hpp"
#include "engine_fixture.hpp"
#include "key_dispatch/key_dispatch.hpp"
#include "sim/sim_remote.hpp"
#include "source_fakes/recording_sources.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

using testing::notification_packet;

// The same address binds the remote in library(), is sent in the connect request, keys the bond
// store and forms the battery source "ble:" + address, so all four must agree.
constexpr std::string_view kAddress = "C1:B2:A3:94:85:76";
// 0x0221 is 545, the usage in the mic button's "hid:12:545" trigger; mute's 0x00E9 is 233,
// matching "hid:12:233".
constexpr std::uint16_t kVoiceUsage = 0x0221;  // the remote's search key, a consumer key

// `voice`: an Android TV voice remote that takes its voice from its own microphone.
RemoteLibrary library(bool voice) {
  Remote remote = engine_test::remote(
      "r1", "蓝牙遥控器", {engine_test::bluetooth({std::string(kAddress)})},
      {engine_test::profile("p", "P",
                            {engine_test::button("mute", "hid:12:233", engine_test::shortcut({"cmd", "m"})),
                             engine_test::button("mic", "hid:12:545", Action::voice())})});
  // With false the remote keeps its default voice settings; only the voice suite passes true.
  if (voice) {
    remote.voice_protocol = VoiceProtocol::AtvVoice;
    remote.voice.mic_source = MicSource::Remote;
    remote.voice.record_mode = RecordMode::Hold;
  }
  return engine_test::library_of({remote});
}

// The pipeline is installed on the fixture's hooks before the engine is moved out, so the shared
// engine carries it. The fixture keeps its backend, which the controls and the assertions still
// use.
EngineState with_pipeline(engine_test::EngineFixture& fixture) {
  install_engine_pipeline(fixture.engine.hooks);
  return std::move(fixture.engine);
}

class BleDongleEngine : public ::testing::TestWithParam<bool> {
 protected:
  // The same direct commands go into the voice sender cell and the controls' BLE handle, and the
  // collector's sink receives that cell and the controls, so all of them talk to one channel.
  BleDongleEngine() {
    remote = testing::SimRemote::attach(*rig.sim, rig.clock);
    auto commands = channel_ble_direct_commands(channel);
    cell->fill(commands);
    controls.set_ble_direct(std::make_shared<BleDirectHandle>(commands, rig.collector_stop));
    CollectorConfig config;
    config.host = &rig.host;
    config.clock = &rig.clock;
    config.data_dir = rig.dir.path();
    config.stop = rig.collector_stop;
    config.commands = channel;
    config.sink = ble_dongle_sink(controls, cell, store_bond_lookup(), rig.dir.path());
    collector = std::make_unique<Collector>(std::move(config));
  }
  // The collector is destroyed before the controls drop their sources.
  ~BleDongleEngine() override {
    collector.reset();
    controls.drop_all();
  }

  // Each loop runs one collector pass. It gives up once rig.clock reaches now + limit_ms (from 500
  // with a limit of 2000, at 2500) or when a pass returns false.
  bool run_until(const std::function<bool()>& done, std::uint64_t limit_ms = 20'000) {
    const std::uint64_t end = rig.clock.now_ms() + limit_ms;
    while (!done()) {
      if (rig.clock.now_ms() >= end || !collector->pass()) return false;
    }
    return true;
  }

  void connect() {
    // The request's deadline is 18 s after the rig clock's current time.
    ConnectRequest request{std::string(kAddress), "random", "Remote", rig.clock.now_ms() + 18'000};
    auto reply = request.reply;
    channel->send(std::move(request));
    std::optional<ConnectReply> got;
    // The lambda stores the reply it receives. The outer optional says a reply arrived, and the
    // inner value says whether the connection succeeded, with its error text otherwise.
    ASSERT_TRUE(run_until([&] { return (got = reply->try_receive()).has_value(); }));
    ASSERT_TRUE(got->has_value()) << got->error();
  }

  // Reads the bond store that connect() left behind and returns the input-report handle with
  // report id 2. It must run after connect(), and it returns 0 after recording a failure when no
  // such report exists.
  std::uint16_t consumer_handle() {
    auto store = load_bond_store(collector->bond_path());
    for (const auto& [handle, id] : store->bonds.at(std::string(kAddress)).gatt_layout->input_reports) {
      if (id == 2) return handle;
    }
    ADD_FAILURE() << "no consumer report";
    return 0;
  }

  // The usage goes out little-endian: 0x0221 becomes {0x21, 0x02}. A usage of 0 is sent as the
  // release.
  void key(std::uint16_t usage) {
    rig.sim->inject_acl_packets({notification_packet(
        consumer_handle(), {static_cast<std::uint8_t>(usage), static_cast<std::uint8_t>(usage >> 8)})});
  }

  testing::BleRig rig;
  // The fixture must be declared before engine: with_pipeline moves fixture.engine, so the fixture
  // has to exist already.
  engine_test::EngineFixture fixture{library(GetParam())};
  SharedEngine engine{with_pipeline(fixture)};
  testing::RecordingPublisher publisher{&engine};
  SourceControls controls{rig.clock, engine, fixture.backend, publisher};
  std::shared_ptr<DongleCommandChannel> channel = std::make_shared<DongleCommandChannel>();
  std::shared_ptr<VoiceSenderCell> cell = std::make_shared<VoiceSenderCell>();
  std::shared_ptr<testing::SimRemote> remote;
  std::unique_ptr<Collector> collector;
};

using BleDongleKeys = BleDongleEngine;
using BleDongleVoice = BleDongleEngine;

// A press of 0x00E9 followed by a release must reach press_key_combo within 2 s of the rig clock.
// The battery entry is then looked up under "ble:" plus the address.
TEST_P(BleDongleKeys, AKeysOnlyRemotesPressRunsItsActionAndItsBatteryIsShown) {
  remote->database = testing::keys_only_database();
  connect();
  key(0x00E9);
  key(0x0000);
  ASSERT_TRUE(run_until([&] { return !fixture.backend.calls_of("press_key_combo").empty(); }, 2000));
  const std::string source = "ble:" + std::string(kAddress);
  engine.with_lock([&](EngineState& state) {
    const auto it = state.batteries.find(source);
    ASSERT_NE(it, state.batteries.end());
    EXPECT_EQ(it->second.remote_id, "r1");
    EXPECT_EQ(it->second.percent, 85);
  });
}

TEST_P(BleDongleVoice, AnAndroidTvRemotesVoiceKeyOpensAndClosesItsMicrophone) {
  remote->database = testing::atv_voice_database();
  connect();
  // True once any write command the remote received starts with the given opcode byte.
  const auto written = [&](std::uint8_t opcode) {
    for (const auto& [handle, value] : remote->write_commands) {
      if (!value.empty() && value[0] == opcode) return true;
    }
    return false;
  };
  key(kVoiceUsage);
  ASSERT_TRUE(run_until([&] { return written(kAtvMicOpen); }, 2000));
  key(0x0000);
  ASSERT_TRUE(run_until([&] { return written(kAtvMicClose); }, 5000));
}

// One instantiation per alias pairs the keys-only library only with the key test and the voice
// library only with the voice test.
INSTANTIATE_TEST_SUITE_P(KeysOnly, BleDongleKeys, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(AndroidTvVoice, BleDongleVoice, ::testing::Values(true));

}  // namespace
}  // namespace zx
