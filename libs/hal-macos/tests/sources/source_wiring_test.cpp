/*
 * Tests how the wiring aims each input source at the active remote of a remote library.
 * install_all puts a recording fake into each slot of SourceControls: the USB helper, BLE direct,
 * BLE voice and HID reader slots. Sync and learn-mode calls are then checked through the fakes'
 * message logs and the USB helper's enabled flag. Further tests cover the ordering of voice
 * capture broadcasts across threads, how sink steps are answered for a voice route, how the
 * engine's stop flag is consumed, and how a bond's voice protocol is adopted on a BLE connect.
 */
#include "sources/source_wiring.hpp"

#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "source_fakes/recording_sources.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using Messages = std::vector<std::string>;

Remote remote_with(std::string id, std::vector<Connection> connections) {
  Remote remote;
  remote.id = std::move(id);
  remote.connections = std::move(connections);
  return remote;
}

// The BLE direct target address is drawn from a Bluetooth connection's units.
Connection bluetooth(std::uint16_t vendor, std::uint16_t product, std::vector<std::string> units = {}) {
  Connection connection;
  connection.transport = ConnectionTransport::Bluetooth;
  connection.vendor = vendor;
  connection.product = product;
  connection.units = std::move(units);
  return connection;
}

Connection usb(std::uint16_t vendor, std::uint16_t product) {
  Connection connection;
  connection.transport = ConnectionTransport::Usb;
  connection.vendor = vendor;
  connection.product = product;
  return connection;
}

RemoteLibrary library_of(Remote remote) {
  RemoteLibrary library;
  library.active = remote.id;
  library.remotes.push_back(std::move(remote));
  return library;
}

class WiringTest : public ::testing::Test {
 protected:
  WiringTest() { publisher.watch(&engine); }
  ~WiringTest() override { controls.drop_all(); }

  // Installs a recording fake in every slot.
  void install_all() {
    // The flags and usb_channel are kept, so tests can read the enabled state and any voice
    // toggles sent to the receiver.
    auto flags = std::make_shared<UsbHelperFlags>();
    usb_channel = std::make_shared<Channel<bool>>();
    controls.set_usb_helper(std::make_shared<UsbHelperHandle>(flags, usb_channel));
    direct = std::make_shared<testing::RecordingBleDirectCommands>();
    controls.set_ble_direct(std::make_shared<BleDirectHandle>(direct, std::make_shared<std::atomic<bool>>()));
    voice_client = std::make_shared<testing::RecordingBleVoiceClient>();
    controls.set_ble_voice(voice_client);
    hid = std::make_shared<testing::RecordingHidReader>();
    controls.set_hid_reader(hid);
  }
  bool usb_enabled() {
    // Reads the flag under the slot's mutex, because the handle can be swapped by the code under
    // test.
    std::lock_guard lock(controls.usb_helper.mutex);
    return controls.usb_helper.handle->flags().enabled.load();
  }
  std::vector<bool> usb_voice() {
    std::vector<bool> values;
    while (auto value = usb_channel->try_receive()) values.push_back(*value);
    return values;
  }

  testing::FakeClock clock{5'000};
  testing::FakeBackend backend;
  SharedEngine engine{EngineState{}};
  testing::RecordingPublisher publisher;
  SourceControls controls{clock, engine, backend, publisher};
  std::shared_ptr<Channel<bool>> usb_channel;
  std::shared_ptr<testing::RecordingBleDirectCommands> direct;
  std::shared_ptr<testing::RecordingBleVoiceClient> voice_client;
  std::shared_ptr<testing::RecordingHidReader> hid;
};

TEST_F(WiringTest, SyncAimsEverySourceAtTheActiveRemote) {
  install_all();
  Remote remote = remote_with("r1", {usb(0x0416, 0x0602), bluetooth(0x18D1, 0x9450),
                                     bluetooth(0x1234, 0x5678, {" aa:bb:cc:dd:ee:ff "})});
  remote.voice.record_mode = RecordMode::Toggle;
  remote.voice.mic_source = MicSource::Remote;
  remote.voice_protocol = VoiceProtocol::AtvVoice;
  const RemoteLibrary library = library_of(remote);
  sync_sources_with_active_remote(library, controls);

  // The padded unit is trimmed and upper-cased into the direct target.
  EXPECT_EQ(direct->log.messages(), (Messages{"target AA:BB:CC:DD:EE:FF", "setting 1", "enabled 1"}));
  // The voice client wants 18D1:9450.
  EXPECT_EQ(voice_client->log.messages(), (Messages{"wanted 18D1:9450", "options 11", "enable 1"}));
  EXPECT_TRUE(usb_enabled());
  ASSERT_EQ(hid->match_lists.size(), 1u);
  // The HID reader receives the remote's connections unchanged, in one call.
  EXPECT_EQ(hid->match_lists[0], library.remotes[0].connections);
}

TEST_F(WiringTest, NoActiveRemoteEmptiesEverythingUnlessTheReceiverIsLearned) {
  install_all();
  RemoteLibrary library = library_of(remote_with("r1", {usb(0x0416, 0x0602)}));
  // An active id naming no remote clears every source.
  library.active = "gone";
  sync_sources_with_active_remote(library, controls);
  EXPECT_EQ(direct->log.messages(), (Messages{"target none", "setting 0", "enabled 0"}));
  EXPECT_EQ(voice_client->log.messages(), (Messages{"wanted any", "options 00", "enable 0"}));
  EXPECT_FALSE(usb_enabled());
  EXPECT_TRUE(hid->match_lists.at(0).empty());

  SourceLearnMode learning;
  learning.enabled = true;
  learning.usb_receiver = true;
  // Learn mode with usb_receiver enables the receiver even without an active remote; a default
  // learn mode turns it off again.
  apply_learn_mode_to_sources(learning, library, controls);
  EXPECT_TRUE(usb_enabled());
  apply_learn_mode_to_sources(SourceLearnMode{}, library, controls);
  EXPECT_FALSE(usb_enabled());
}

TEST_F(WiringTest, DirectTargetIsAnAddressOfSixHexPairsOnly) {
  const struct {
    std::string unit;
    std::optional<std::string> target;
  } cases[] = {
      {"aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"}, {"aa:bb:cc:dd:ee:f", std::nullopt},  // 16 characters
      {"aa:bb:cc:dd:ee:ff0", std::nullopt},                                            // 18 characters
      {"aabb:cc:dd:ee:ff0", std::nullopt},                                             // four ':'
      {"aa:bb:cc:dd:ee::f", std::nullopt},                                             // six ':'
      {"zz:bb:cc:dd:ee:ff", std::nullopt},                                             // not hexadecimal
  };
  // A valid target is exactly six hex pairs joined by five colons, returned in upper case; any
  // other length, colon count or non-hex digit gives nullopt.
  for (const auto& c : cases) {
    const auto library = library_of(remote_with("r", {bluetooth(1, 2, {c.unit})}));
    EXPECT_EQ(ble_direct_target_address(library), c.target) << c.unit;
  }
}

TEST_F(WiringTest, ReceiverIsEnabledOnlyByItsOwnVendorAndProduct) {
  install_all();
  // Only a USB connection with vendor 0416 and product 0602 turns the receiver on; a different
  // vendor or Bluetooth transport leaves it off.
  update_usb_receiver_enabled(library_of(remote_with("r", {usb(0x9645, 0x0602)})), controls);
  EXPECT_FALSE(usb_enabled());
  update_usb_receiver_enabled(library_of(remote_with("r", {bluetooth(0x0416, 0x0602)})), controls);
  EXPECT_FALSE(usb_enabled());
  update_usb_receiver_enabled(library_of(remote_with("r", {usb(0x0416, 0x0602)})), controls);
  EXPECT_TRUE(usb_enabled());
}

TEST_F(WiringTest, OpenAndCloseAtOneRevisionFromTwoThreads) {
  // The closing always goes out; the opening only when it came first.
  for (int round = 0; round < 200; ++round) {
    // Each round uses a fresh engine and controls, so revision 7 starts unseen every time.
    testing::FakeClock round_clock;
    SharedEngine round_engine{EngineState{}};
    SourceControls round_controls{round_clock, round_engine, backend, publisher};
    auto voice = std::make_shared<testing::RecordingVoiceSwitch>();
    round_controls.voice.set_ble_voice_client(voice);
    // The latch releases both threads together so their broadcasts race.
    std::latch start(2);
    std::thread opener([&] {
      start.arrive_and_wait();
      broadcast_voice_capture(round_controls, 7, VoiceCapture::Open);
    });
    std::thread closer([&] {
      start.arrive_and_wait();
      broadcast_voice_capture(round_controls, 7, VoiceCapture::Close);
    });
    opener.join();
    closer.join();
    const Messages sent = voice->log.messages();
    // If the close wins the race, the later open at the same revision is dropped. If the open
    // wins, the close follows it.
    EXPECT_TRUE(sent == (Messages{"capture 0"}) || sent == (Messages{"capture 1", "capture 0"})) << round;
    round_controls.voice.set_ble_voice_client(nullptr);
  }
}

TEST_F(WiringTest, OwnSourceAnswerFollowsTheStopFlagAndTheVoiceRoute) {
  auto sender = std::make_shared<testing::RecordingVoiceSwitch>();
  VoiceSenderCell cell;
  SinkStep step;
  step.revision = 1;
  step.wanted = VoiceCapture::Open;
  step.route = VoiceRoute::Receiver;
  // With nothing in the cell, the step has no sender and nothing is recorded.
  answer_own_source(controls, cell, step, VoiceRoute::Receiver);  // empty cell: nothing
  ASSERT_TRUE(cell.fill(sender));
  // A cell fills only once; a second fill is refused.
  EXPECT_FALSE(cell.fill(nullptr));

  step.wanted = VoiceCapture::Unchanged;
  // Unchanged sends nothing.
  answer_own_source(controls, cell, step, VoiceRoute::Receiver);
  EXPECT_TRUE(sender->log.messages().empty());

  // "fiber0d" is active: the receiver's microphone is never opened, but it is closed.
  step.route = VoiceRoute::BleDirect;
  step.wanted = VoiceCapture::Open;
  // The step's route differs from this source's route, so the Open is dropped while the Close
  // still goes out.
  answer_own_source(controls, cell, step, VoiceRoute::Receiver);
  step.wanted = VoiceCapture::Close;
  answer_own_source(controls, cell, step, VoiceRoute::Receiver);
  EXPECT_EQ(sender->log.messages(), (Messages{"capture 0"}));
}

TEST_F(WiringTest, EngineStopFlagTurnsAnyReplyIntoAClosing) {
  engine.with_lock([](EngineState& state) {
    state.voice_stopped = true;
    state.voice_stop_revision = 4;
  });
  // The first feed takes the stop flag and turns the reply into a Close at the stop revision, 4.
  const SinkStep first = feed_engine(controls, std::string(kReceiverSourceId), SourceEvent{BatteryEvent{50}});
  EXPECT_EQ(first.wanted, VoiceCapture::Close);
  EXPECT_EQ(first.revision, 4u);
  const SinkStep second =
      feed_engine(controls, std::string(kReceiverSourceId), SourceEvent{BatteryEvent{50}});
  EXPECT_EQ(second.wanted, VoiceCapture::Unchanged);  // the flag was taken

  install_all();
  VoiceSenderCell cell;
  cell.fill(std::make_shared<UsbVoiceSender>(usb_channel));
  // The flag is set again because the first feed consumed it.
  engine.with_lock([](EngineState& state) { state.voice_stopped = true; });
  on_usb_receiver_event(controls, cell, SourceEvent{BatteryEvent{40}});
  // With the stop flag set, one false is sent to the receiver; the next event sends nothing.
  EXPECT_EQ(usb_voice(), (std::vector<bool>{false}));
  on_usb_receiver_event(controls, cell, SourceEvent{BatteryEvent{40}});
  EXPECT_TRUE(usb_voice().empty());
  EXPECT_FALSE(publisher.published_under_lock);
}

namespace bonds {

using engine_test::bluetooth;
using engine_test::EngineFixture;
using engine_test::profile;
using engine_test::remote;

// A ready BLE-direct status whose source id is "ble:" plus the address, as a connect produces.
SourceEvent connected(std::string address) {
  SourceStatus status;
  status.source_id = "ble:" + address;
  status.transport = SourceTransport::BleDirect;
  status.keys = Readiness::ready();
  return StatusEvent{std::move(status)};
}

struct BondCase {
  const char* name;
  std::optional<VoiceProtocol> configured;  // the remote's own protocol before the connect
  std::optional<std::string> bond;          // the bond record's protocol text
  bool fail = false;                        // the bond store cannot be read
  std::optional<VoiceProtocol> after;
};

class BondAdoption : public ::testing::TestWithParam<BondCase> {};

// The remote's address is written in mixed case, and the bond is stored under the upper-case form.
// The lookup only finds it if the handler normalises the address.
TEST_P(BondAdoption, AConnectedBondedRemoteGetsTheBondsProtocolOnlyWhenItHasNone) {
  const BondCase& c = GetParam();
  Remote configured = remote("r1", "遥控器", {bluetooth({"aa:bB:cc:dd:ee:ff"})}, {profile("p", "P")});
  configured.voice_protocol = c.configured;
  EngineFixture fixture(engine_test::library_of({configured}));
  const auto revision_before = fixture.engine.revisions.remotes;
  SharedEngine engine(std::move(fixture.engine));
  testing::FakeClock clock;
  testing::RecordingPublisher publisher(&engine);
  SourceControls controls(clock, engine, fixture.backend, publisher);
  testing::FakeBondLookup lookup;
  lookup.fail = c.fail;
  // Leaving the bond out entirely models a bond with no protocol text.
  if (c.bond) lookup.bonds["AA:BB:CC:DD:EE:FF"] = c.bond;
  VoiceSenderCell cell;

  ble_bond_event_handler(controls, cell, lookup, fixture.dir.path(), "ble:aa:bb:cc:dd:ee:ff",
                         connected("aa:bb:cc:dd:ee:ff"));
  EXPECT_EQ(lookup.lookups(), 1);
  engine.with_lock([&](EngineState& state) {
    // The bond's protocol is adopted only when the remote has none and the text is known; an
    // unreadable store adopts nothing.
    EXPECT_EQ(state.library.remotes[0].voice_protocol, c.after);
    if (c.after == c.configured) {
      // When the protocol is unchanged, the remotes revision must not move.
      EXPECT_EQ(state.revisions.remotes, revision_before) << "nothing saved";
    }
  });
  EXPECT_FALSE(publisher.published_under_lock);

  // Other events never look at the bond store.
  ble_bond_event_handler(controls, cell, lookup, fixture.dir.path(), "ble:aa:bb:cc:dd:ee:ff",
                         SourceEvent{BatteryEvent{80}});
  // A battery event leaves the lookup count at one.
  EXPECT_EQ(lookup.lookups(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bonds, BondAdoption,
    ::testing::Values(BondCase{"Adopted", std::nullopt, "atv_voice", false, VoiceProtocol::AtvVoice},
                      BondCase{"AlreadyConfigured", VoiceProtocol::Fiber0d, "atv_voice", false,
                               VoiceProtocol::Fiber0d},
                      BondCase{"BondWithoutProtocol", std::nullopt, std::nullopt, false, std::nullopt},
                      BondCase{"UnknownProtocolText", std::nullopt, "morse", false, std::nullopt},
                      BondCase{"UnreadableStore", std::nullopt, "atv_voice", true, std::nullopt}),
    [](const ::testing::TestParamInfo<BondCase>& info) { return std::string(info.param.name); });

}  // namespace bonds
}  // namespace
}  // namespace zx
