/*
 * Drives the Collector against a simulated controller and remote on a virtual clock, one pass() at
 * a time, and checks what it hands its sink, what it replies to requests, what it writes to the
 * bond store and what it logs. The fixture builds a Collector whose config points into the BleRig
 * (host, clock, data directory, stop flag) and shares one DongleCommandChannel with it. A request
 * only takes effect when a pass runs, so each helper sends first and then passes until a reply or
 * condition shows up. Every sink call is recorded with its virtual time, so tests can check both
 * the order of event kinds and the time between them. Tests that need a link call connect() first;
 * layouts and report handles are then read back from the bond file that connect wrote.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "collector/collector.hpp"
#include "hci/hci_send.hpp"
#include "hid/name_id16.hpp"
#include "log/ble_log.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"
#include "support/trace_check.hpp"

namespace zx {
namespace {

using testing::ad_hid_uuid;
using testing::ad_name;
using testing::advertising_report;
using testing::BleRig;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::kSimLinkHandle;
using testing::notification_packet;
using testing::SimRemote;

// The canonical spelling the collector is expected to reply with and store bonds under, whatever
// spelling the request used.
constexpr std::string_view kAddress = "C1:B2:A3:94:85:76";
// The source id that events for the connected remote carry: the canonical address behind a "ble:"
// prefix.
const std::string kSource = "ble:C1:B2:A3:94:85:76";

// The kinds of events, as the variant's index names them.
template <typename T>
constexpr std::size_t kind_of = SourceEvent(T{}).index();

// One sink call as it arrived; at_ms is the virtual time at the call, so tests can measure quiet
// times between events.
struct Recorded {
  std::string source;
  SourceEvent event;
  std::uint64_t at_ms = 0;
};

// The collector on the simulated controller, driven pass by pass on the virtual clock.
class CollectorTest : public ::testing::Test {
 protected:
  // commands already exists here because members are initialized before the constructor body runs.
  // The sink captures this and appends to events, so events must outlive the collector. wall_ms is
  // a fixed value, so nothing the collector derives from wall time changes from run to run.
  CollectorTest() {
    remote = SimRemote::attach(*rig.sim, rig.clock);
    remote->database = testing::keys_only_database();
    CollectorConfig config;
    config.host = &rig.host;
    config.clock = &rig.clock;
    config.data_dir = rig.dir.path();
    config.stop = rig.collector_stop;
    config.commands = commands;
    config.sink = [this](const std::string& source, SourceEvent event) {
      events.push_back({source, std::move(event), rig.clock.now_ms()});
    };
    config.wall_ms = [] { return std::uint64_t{1'700'000'000'000}; };
    collector = std::make_unique<Collector>(std::move(config));
  }
  // Destroys the collector before any member it points into (the rig's host, clock and directory,
  // the command channel, and the sink's events).
  ~CollectorTest() override { collector.reset(); }

  // Passes until `done` holds or `limit_ms` of virtual time went by; whether it held.
  bool run_until(const std::function<bool()>& done, std::uint64_t limit_ms = 30'000) {
    // The deadline is fixed once, so time spent inside passes counts against it. done is checked
    // before every pass: a condition that already holds returns true without running a pass. A
    // pass that returns false (the collector stopping) ends the wait with false.
    const std::uint64_t end = rig.clock.now_ms() + limit_ms;
    while (!done()) {
      if (rig.clock.now_ms() >= end || !collector->pass()) return false;
    }
    return true;
  }

  // The reply channel is copied out before the request is moved into the command channel, because
  // the moved-from request can no longer be used to reach it. If no reply comes within run_until's
  // default 30 s, the result is an error reading "no reply".
  ScanReply scan(std::uint64_t duration_ms) {
    ScanRequest request{duration_ms};
    auto reply = request.reply;
    commands->send(std::move(request));
    std::optional<ScanReply> got;
    run_until([&] { return (got = reply->try_receive()).has_value(); });
    return got.value_or(std::unexpected(std::string("no reply")));
  }

  // The request's deadline is 18 s after now on the virtual clock, and the address type defaults
  // to "random". Like scan, this returns an error reading "no reply" when none arrives in time.
  ConnectReply connect(std::string address = std::string(kAddress), std::string type = "random") {
    ConnectRequest request{std::move(address), std::move(type), "Remote", rig.clock.now_ms() + 18'000};
    auto reply = request.reply;
    commands->send(std::move(request));
    std::optional<ConnectReply> got;
    run_until([&] { return (got = reply->try_receive()).has_value(); });
    return got.value_or(std::unexpected(std::string("no reply")));
  }

  // Wraps the value in a notification packet for the given attribute handle and injects it as
  // controller ACL data. A following pass is needed before the collector sees it.
  void notify(std::uint16_t handle, const testing::Bytes& value) {
    rig.sim->inject_acl_packets({notification_packet(handle, value)});
  }

  // The kinds of the events handed over, in order: the variant's index names them.
  std::vector<std::size_t> kinds() const {
    std::vector<std::size_t> out;
    for (const auto& r : events) out.push_back(r.event.index());
    return out;
  }

  template <typename T>
  std::size_t count() const {
    return of_kind<T>().size();
  }

  // Copies, in arrival order, every recorded event whose variant holds a T.
  template <typename T>
  std::vector<T> of_kind() const {
    std::vector<T> out;
    for (const auto& r : events) {
      if (const T* e = std::get_if<T>(&r.event)) out.push_back(*e);
    }
    return out;
  }

  // Reads the bond file that a connect wrote. bonds.at throws if kAddress has no bond, and
  // gatt_layout is dereferenced unchecked, so this is only meaningful after a successful connect.
  GattLayout layout() {
    return *load_bond_store(collector->bond_path())->bonds.at(std::string(kAddress)).gatt_layout;
  }

  // The value handle of an input report id (or a notifying non-input one) in the connected remote's layout.
  std::uint16_t report_handle(std::uint8_t id) {
    // Input reports are searched before the notifying non-input ones, so an id that appears in
    // both resolves to the input report's handle. An id in neither list fails the test and yields
    // handle 0.
    const GattLayout l = layout();
    for (const auto& [handle, rid] : l.input_reports) {
      if (rid == id) return handle;
    }
    for (const auto& other : l.notifying_non_input) {
      if (other.report_id == id) return other.handle;
    }
    ADD_FAILURE() << "no report " << int(id);
    return 0;
  }

  // Declared first, so the rig is built before the constructor body reads rig.sim, rig.host and
  // rig.clock.
  BleRig rig;
  std::shared_ptr<SimRemote> remote;
  std::shared_ptr<DongleCommandChannel> commands = std::make_shared<DongleCommandChannel>();
  std::vector<Recorded> events;
  std::unique_ptr<Collector> collector;
};

TEST_F(CollectorTest, ScanMergesNamesKeepsTheLaterRssiAndListsNamelessHidDevices) {
  // The same address advertises twice: at 10 ms with one name at -70 and at 300 ms as "Voice
  // Remote" at -55, so the merged entry should keep the full name and the later -55.
  // 0x112233445566 has only a HID UUID and gets a generated name. 0x010101010101 has no AD data
  // and is left out, so the reply holds 2 entries.
  remote->advertising = {
      {10, advertising_report(0xAABBCCDDEEFFULL, 1, ad_name("Rem", false), -70)},
      {300, advertising_report(0xAABBCCDDEEFFULL, 1, ad_name("Voice Remote"), -55)},
      {400, advertising_report(0x112233445566ULL, 0, ad_hid_uuid(), -80)},
      {500, advertising_report(0x010101010101ULL, 0, {}, -20)},
  };
  const ScanReply reply = scan(1500);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[0].name, "BLE 设备 (11:22:33:44:55:66)");
  EXPECT_EQ((*reply)[0].address_type, "public");
  EXPECT_EQ((*reply)[1].name, "Voice Remote");
  EXPECT_EQ((*reply)[1].rssi, -55);
  EXPECT_TRUE(collector->has_dongle());
}

// The cancel flag is copied out of the request before it is moved away. The single pass below runs
// the whole scan, and the test inspects the results only once that pass has returned.
TEST_F(CollectorTest, CancelledScanEndsWithinOneSliceAfterTheDisable) {
  ScanRequest request{10'000};
  auto reply = request.reply;
  auto cancel = request.cancel;
  commands->send(std::move(request));
  // A thread of its own sets the flag 1 s into the scan, on the virtual clock.
  rig.clock.enter();
  std::uint64_t cancelled_at = 0;
  std::thread canceller([&] {
    rig.clock.sleep_ms(1000);
    cancelled_at = rig.clock.now_ms();
    cancel->store(true);
    rig.clock.leave();
  });
  ASSERT_TRUE(collector->pass());
  canceller.join();
  const auto got = reply->try_receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->error(), "蓝牙扫描已取消");
  const auto sent = rig.sim->commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().opcode(), 0x200C);
  EXPECT_EQ(sent.back().params(), (std::vector<std::uint8_t>{0x00, 0x00}));
  EXPECT_LE(rig.clock.now_ms() - cancelled_at, 80u + 500u);  // one slice, then the disable's answer
}

// After the scan nothing connects, so the collector should give the dongle up on its own. The
// check allows 58 s to 70 s after the scan ended.
TEST_F(CollectorTest, ADongleNobodyUsesIsReleasedAfterAMinute) {
  ASSERT_TRUE(scan(1500).has_value());
  const std::uint64_t scanned = rig.clock.now_ms();
  ASSERT_TRUE(run_until([&] { return !collector->has_dongle(); }, 70'000));
  EXPECT_GE(rig.clock.now_ms() - scanned, 58'000u);
  EXPECT_THAT(rig.log(), Contains("dongle released: no BLE remote in use"));
}

TEST_F(CollectorTest, ConnectStoresTheBondRepliesAndHandsKeysToTheSink) {
  // A lowercase address with a "/x" suffix still connects. The reply carries the canonical
  // upper-case form, and the collector's target is set to that form.
  const ConnectReply reply = connect("c1:b2:a3:94:85:76/x");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->address, kAddress);
  EXPECT_EQ(reply->vendor, 0x248A);
  EXPECT_EQ(reply->product, 0x0001);
  EXPECT_FALSE(reply->ltk_hex.empty());
  EXPECT_EQ(collector->target(), std::string(kAddress));
  struct stat st {};
  ASSERT_EQ(::stat(collector->bond_path().c_str(), &st), 0);
  // Only the owner may read or write the bond file (mode 0600).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_bond_store(collector->bond_path())->bonds.at(std::string(kAddress)), *reply);

  const auto statuses = of_kind<StatusEvent>();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].status.source_id, kSource);
  EXPECT_EQ(statuses[0].status.keys, Readiness::ready());
  EXPECT_TRUE(statuses[0].status.exclusive_keys);
  EXPECT_EQ(statuses[0].status.transport, SourceTransport::BleDirect);
  EXPECT_THAT(of_kind<BatteryEvent>(), Contains(BatteryEvent{85}));

  // A press of 0xE9 on report id 2 becomes key "hid:12:233": 12 is the usage page and 233 is 0xE9
  // in decimal. The 0x0000 report that follows is the release. press_hex is filled on the press
  // event and release_hex on the release event.
  const std::uint16_t consumer = report_handle(2);
  rig.sim->inject_acl_packets({notification_packet(consumer, {0xE9, 0x00})});
  ASSERT_TRUE(run_until([&] { return of_kind<InputEvent>().size() == 1; }, 2000));
  rig.sim->inject_acl_packets({notification_packet(consumer, {0x00, 0x00})});
  ASSERT_TRUE(run_until([&] { return of_kind<InputEvent>().size() == 2; }, 2000));
  const auto inputs = of_kind<InputEvent>();
  EXPECT_EQ(inputs[0].key, "hid:12:233");
  EXPECT_TRUE(inputs[0].pressed);
  ASSERT_TRUE(inputs[0].packet.has_value());
  EXPECT_EQ(inputs[0].packet->press_hex, "e900");
  EXPECT_EQ(inputs[0].packet->release_hex, "");
  EXPECT_EQ(inputs[0].packet->report_id, 2);
  EXPECT_EQ(inputs[0].packet->usage_page, 12u);
  EXPECT_EQ(inputs[0].packet->transport, "ble_direct");
  EXPECT_FALSE(inputs[1].pressed);
  EXPECT_EQ(inputs[1].packet->release_hex, "0000");
}

TEST_F(CollectorTest, BadPacketsAndBatteryValuesAreDropped) {
  ASSERT_TRUE(connect().has_value());
  events.clear();
  const auto store = load_bond_store(collector->bond_path());
  const std::uint16_t battery = *store->bonds.at(std::string(kAddress)).gatt_layout->battery_handle;
  // Rewrites the first byte of a valid notification so that it names a different connection handle
  // than the link's; it must be ignored.
  Packet other_handle = notification_packet(report_handle(2), {0xE9, 0x00});
  other_handle[0] = 0x41;
  testing::expect_malformed_frames("HCI_ACL Rcvd");  // the ACL packet too short for an L2CAP header
  // Of the seven packets, only the last, battery 100, should produce an event. The short packet,
  // the foreign handle, the unknown attribute 0x7777, and the battery values 0, 101 and empty are
  // all dropped, and none of them gives a key event.
  rig.sim->inject_acl_packets({{0x40, 0x20, 0x01, 0x00, 0x1B},
                               other_handle,
                               notification_packet(0x7777, {0xE9, 0x00}),
                               notification_packet(battery, {0}),
                               notification_packet(battery, {101}),
                               notification_packet(battery, {}),
                               notification_packet(battery, {100})});
  ASSERT_TRUE(run_until([&] { return !of_kind<BatteryEvent>().empty(); }, 2000));
  EXPECT_EQ(of_kind<BatteryEvent>(), std::vector<BatteryEvent>{BatteryEvent{100}});
  EXPECT_TRUE(of_kind<InputEvent>().empty());
}

TEST_F(CollectorTest, InvalidAddressesAreRefused) {
  // The three refused inputs are an empty string, a five-octet address, and an octet of 300 that
  // does not fit in a byte.
  for (const std::string address : {"", "AA:BB:CC:DD:EE", "AA:BB:CC:DD:EE:300"}) {
    const ConnectReply reply = connect(address);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "无效的蓝牙设备地址") << address;
  }
}

TEST_F(CollectorTest, AForgottenKeyRepairsInTheSameRequest) {
  // After a successful bond, the remote forgets the bond and holds a different LTK. The second
  // connect should fail its saved encryption, pair again in the same request, and store the new
  // key.
  ASSERT_TRUE(connect().has_value());
  remote->knows_bond = false;
  remote->ltk[0] ^= 0xFF;  // the remote hands over new keys when paired again
  const ConnectReply again = connect();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_THAT(rig.log(), Contains(HasSubstr("saved encryption failed")));
  EXPECT_EQ(load_bond_store(collector->bond_path())->bonds.at(std::string(kAddress)).ltk_hex, again->ltk_hex);
}

TEST_F(CollectorTest, AutoReconnectAfterTheRemoteLeftUsesTheCachedLayout) {
  ASSERT_TRUE(connect().has_value());
  events.clear();
  // This injected event ends the link: the next wait expects connected() to turn false.
  rig.sim->inject_event({0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 2000));
  // The loss gives exactly one StatusEvent, which also drops key exclusivity, and one
  // SessionEndedEvent. The reconnect that follows must use the layout cached in the bond on its
  // first try.
  const auto closed = of_kind<StatusEvent>();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].status.keys.hint, "BLE 遥控器已断开，按遥控器任意键唤醒或重新连接。");
  EXPECT_FALSE(closed[0].status.exclusive_keys);
  EXPECT_EQ(of_kind<SessionEndedEvent>().size(), 1u);
  ASSERT_TRUE(run_until([&] { return collector->connected(); }, 10'000));
  EXPECT_THAT(rig.log(), Contains(HasSubstr("auto-reconnect C1:B2:A3:94:85:76 ready in")));
  EXPECT_THAT(rig.log(), Contains(HasSubstr("(cached layout: true, try 1)")));
}

TEST_F(CollectorTest, AutoReconnectWithAForgottenKeyDoesNotPairByItself) {
  ASSERT_TRUE(connect().has_value());
  rig.sim->inject_event({0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 2000));
  // With the bond forgotten, the automatic reconnect reports a hint and stays down. Another 10 s
  // pass without a link, and the remote receives no SMP packet, so no pairing started by itself.
  remote->knows_bond = false;
  events.clear();
  const std::size_t smp_before = remote->smp_received.size();
  ASSERT_TRUE(run_until([&] { return !of_kind<StatusEvent>().empty(); }, 10'000));
  EXPECT_EQ(of_kind<StatusEvent>()[0].status.keys.hint,
            "已断开旧 BLE 遥控器，请配对并连接当前选中的 BLE 遥控器。");
  run_until([] { return false; }, 10'000);
  EXPECT_FALSE(collector->connected());
  EXPECT_EQ(remote->smp_received.size(), smp_before);
}

// A remote that asks for security once connected, and whose link drops while that encryption is awaited:
// the wait took the link's Disconnection Complete, and the loss is handled as any other.
TEST_F(CollectorTest, ALinkLostWhileTheRemotesOwnPairingEncryptsIsALinkLoss) {
  // A wrong confirm value makes the up-front pairing fail. The connect still succeeds, and the
  // link stays unencrypted.
  remote->wrong_confirm = true;  // no pairing up front: the link stays unencrypted
  ASSERT_TRUE(connect().has_value());
  remote->wrong_confirm = false;
  remote->drop_link_on_encryption = true;
  events.clear();
  rig.sim->inject_acl_packets({testing::l2cap_packet(0x0006, {0x0B, 0x01})});  // Security Request
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 10'000));
  // Exactly two events in this order: the link-loss status, then the session end. The failed
  // encryption adds no event of its own.
  EXPECT_EQ(kinds(), (std::vector<std::size_t>{kind_of<StatusEvent>, kind_of<SessionEndedEvent>}));
  const SourceStatus closed = of_kind<StatusEvent>().at(0).status;
  EXPECT_EQ(closed.keys, Readiness::unavailable(StatusCode::WaitingForDevice,
                                                "BLE 遥控器已断开，按遥控器任意键唤醒或重新连接。"));
  EXPECT_FALSE(closed.exclusive_keys);
  EXPECT_THAT(rig.log(),
              Contains(HasSubstr("pairing C1:B2:A3:94:85:76: encryption the remote asked for failed "
                                 "(BLE 加密阶段连接已断开), link closed")));
  // Once encryption no longer drops the link, the normal automatic reconnect brings the remote
  // back.
  remote->drop_link_on_encryption = false;
  ASSERT_TRUE(run_until([&] { return collector->connected(); }, 10'000));
  EXPECT_THAT(rig.log(), Contains(HasSubstr("auto-reconnect C1:B2:A3:94:85:76 ready in")));
}

// A remote without a PnP ID is known by its canonical address: the same product id however the front end
// wrote the address, and after an automatic reconnect.
TEST_F(CollectorTest, ARemoteWithoutPnpIdKeepsOneProductIdAcrossSpellingsAndReconnects) {
  // Without a PnP ID, the vendor is 0xF1BE and the product is name_id16 of the canonical address.
  // It must therefore match for a lowercase spelling with a suffix, a spelling padded with spaces,
  // and a plain lowercase spelling.
  remote->database = testing::no_pnp_database();
  const std::uint16_t product = name_id16(kAddress);
  for (const std::string spelling : {"c1:b2:a3:94:85:76/x", " C1:B2:A3:94:85:76 ", "c1:b2:a3:94:85:76"}) {
    const ConnectReply reply = connect(spelling);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->vendor, 0xF1BE) << spelling;
    EXPECT_EQ(reply->product, product) << spelling;
  }
  rig.sim->inject_event({0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 2000));
  ASSERT_TRUE(run_until([&] { return collector->connected(); }, 10'000));
  // After the reconnect, input packets and the "connected" log line still carry the same vendor
  // and product.
  notify(report_handle(2), {0xE9, 0x00});
  ASSERT_TRUE(run_until([&] { return count<InputEvent>() == 1; }, 2000));
  const auto packet = of_kind<InputEvent>()[0].packet;
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(packet->vendor, 0xF1BE);
  EXPECT_EQ(packet->product, product);
  const std::string identity = "C1:B2:A3:94:85:76 F1BE:" + hex4(product);
  EXPECT_THAT(rig.log(), Contains(HasSubstr("connected " + identity +
                                            " session=generic-hid voice_ready=false "
                                            "(auto-reconnect)")));
}

// Without a dongle the thread wakes for requests and reconnect turns only (about once a second at most),
// and a dongle plugged in later still brings the target remote back at the next reconnect turn.
TEST_F(CollectorTest, WithoutADongleTheThreadMostlySleepsAndStillFindsOnePluggedInLater) {
  // done runs once before every pass and once more when the deadline stops the loop, so pass() was
  // called passes - 1 times. A limit of 61 in 60 s means at most about one pass per second.
  const auto passes_in_a_minute = [&] {
    int passes = 0;
    run_until([&] { return ++passes, false; }, 60'000);
    return passes - 1;
  };
  const auto plug = [&](std::uint8_t address) {
    rig.host.plug(testing::sim_dongle_device(0x2B89, 0x8771, rig.sim, address));
  };
  // Unplugs the rig's dongle, so the first minute runs with no dongle at all.
  rig.host.unplug({1, 5});
  EXPECT_LE(passes_in_a_minute(), 61);

  // Each plug uses a new device address (6, then 7), so the collector sees a new device every
  // time.
  plug(6);
  ASSERT_TRUE(connect().has_value());
  rig.host.unplug({1, 6});
  ASSERT_TRUE(run_until([&] { return !collector->has_dongle(); }, 2000));
  EXPECT_LE(passes_in_a_minute(), 61);

  plug(7);
  const std::uint64_t plugged = rig.clock.now_ms();
  ASSERT_TRUE(run_until([&] { return collector->connected(); }, 10'000));
  // The reconnect after the third plug must come within 4 s plus 1 s of slack from the moment of
  // plugging.
  EXPECT_LE(rig.clock.now_ms() - plugged, 4'000u + 1'000u);
}

TEST_F(CollectorTest, SilentRemoteLogsNoAnswerForTheFirstTries) {
  ASSERT_TRUE(connect().has_value());
  rig.sim->inject_event({0x05, 0x04, 0x00, 0x40, 0x00, 0x13});
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 2000));
  // The remote now never answers a connect. Over 5 × 4500 ms, tries 1 and 3 must log "no answer"
  // and try 4 must not.
  remote->connect = testing::ConnectAnswer::Never;
  run_until([] { return false; }, 5 * 4'500);
  const auto lines = rig.log();
  EXPECT_THAT(lines, Contains(HasSubstr("try 1: no answer in")));
  EXPECT_THAT(lines, Contains(HasSubstr("try 3: no answer in")));
  EXPECT_THAT(lines, ::testing::Not(Contains(HasSubstr("try 4: no answer"))));
}

TEST_F(CollectorTest, DisconnectWithNothingConnectedReportsTheDongleSource) {
  // With no link, a disconnect request still answers within one pass, through a single status
  // event whose source is the dongle rather than a remote.
  commands->send(DisconnectRequest{});
  ASSERT_TRUE(collector->pass());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "ble:dongle");
  EXPECT_EQ(std::get<StatusEvent>(events[0].event).status.keys.hint, "已手动断开 BLE 遥控器连接。");
}

TEST_F(CollectorTest, SetTargetInLowerCaseKeepsTheLinkAndStampsTheRecord) {
  ASSERT_TRUE(connect().has_value());
  events.clear();
  // Naming the connected remote in lowercase counts as the same target: the link stays up and no
  // event is sent. Clearing the target then closes the link with its status.
  send_target_remote(*commands, std::string("c1:b2:a3:94:85:76"));
  ASSERT_TRUE(collector->pass());
  EXPECT_TRUE(collector->connected());
  EXPECT_TRUE(events.empty());
  send_target_remote(*commands, std::nullopt);
  ASSERT_TRUE(collector->pass());
  EXPECT_FALSE(collector->connected());
  EXPECT_EQ(of_kind<StatusEvent>()[0].status.keys.hint, "已切换到其他遥控器，蓝牙遥控器已断开。");
}

TEST_F(CollectorTest, StoppingClosesTheConnectionWithItsStatus) {
  ASSERT_TRUE(connect().has_value());
  events.clear();
  // With the stop flag set, the next pass closes the link, releases the dongle and returns false.
  // It hands over one status and one session end on the way.
  rig.collector_stop->store(true);
  EXPECT_FALSE(collector->pass());
  EXPECT_FALSE(collector->has_dongle());
  ASSERT_EQ(of_kind<StatusEvent>().size(), 1u);
  EXPECT_EQ(of_kind<StatusEvent>()[0].status.keys.hint, "BLE 后台服务已停止。");
  EXPECT_EQ(of_kind<SessionEndedEvent>().size(), 1u);
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

TEST_F(CollectorTest, AnAndroidTvRemotesVoiceFollowsTheEnginesCaptureWishes) {
  remote->database = testing::atv_voice_database();
  // Right after connect, the first write without response goes to the tx handle and carries the
  // get-caps message. The voice readiness in the first status is ready.
  const ConnectReply reply = connect();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->voice_protocol, VoiceProtocol::AtvVoice);
  const auto [tx, audio, control] = *layout().atv_handles;
  ASSERT_FALSE(remote->write_commands.empty());
  EXPECT_EQ(remote->write_commands[0], std::make_pair(tx, atv_get_caps_message()));
  EXPECT_EQ(of_kind<StatusEvent>().at(0).status.voice, Readiness::ready());

  remote->write_commands.clear();
  // The engine's capture wish writes exactly one mic-open message to tx and starts a take.
  send_voice_capture(*commands, true);
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 1; }, 500));
  ASSERT_EQ(remote->write_commands.size(), 1u);
  EXPECT_EQ(remote->write_commands[0].first, tx);
  EXPECT_EQ(remote->write_commands[0].second.at(0), kAtvMicOpen);

  // A 20-byte notification on the audio handle yields one PCM event and no key event.
  notify(audio, testing::Bytes(20, 0x11));
  ASSERT_TRUE(run_until([&] { return count<VoicePcmEvent>() == 1; }, 500));
  // Control and audio notifications carry no key capture and no key events.
  EXPECT_EQ(count<InputEvent>(), 0u);

  // Ending the capture writes a message to tx that starts with kAtvMicClose, and ends the take.
  send_voice_capture(*commands, false);
  ASSERT_TRUE(run_until([&] { return count<VoiceEndEvent>() == 1; }, 500));
  ASSERT_GE(remote->write_commands.size(), 2u);
  EXPECT_EQ(remote->write_commands[1].first, tx);
  EXPECT_EQ(remote->write_commands[1].second.at(0), kAtvMicClose);
  (void)control;
}

TEST_F(CollectorTest, ClosingDuringVoiceEndsTheTakeBeforeTheStatus) {
  remote->database = testing::atv_voice_database();
  ASSERT_TRUE(connect().has_value());
  send_voice_capture(*commands, true);
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 1; }, 500));
  events.clear();
  remote->write_commands.clear();
  commands->send(DisconnectRequest{});
  // Closing during a take sends VoiceEnd, then the status, then the session end. The status
  // reports voice as not applicable, and no mic-close message is written.
  ASSERT_TRUE(run_until([&] { return !collector->connected(); }, 500));
  EXPECT_EQ(kinds(), (std::vector<std::size_t>{kind_of<VoiceEndEvent>, kind_of<StatusEvent>,
                                               kind_of<SessionEndedEvent>}));
  const SourceStatus status = of_kind<StatusEvent>().at(0).status;
  EXPECT_EQ(status.keys, Readiness::unavailable(StatusCode::WaitingForDevice, "已手动断开 BLE 遥控器连接。"));
  EXPECT_EQ(status.voice, Readiness::not_applicable());
  EXPECT_FALSE(status.exclusive_keys);
  // Nothing is written to the remote on the way out but the link's own disconnect.
  EXPECT_TRUE(remote->write_commands.empty());
}

TEST_F(CollectorTest, VoiceSwitchedOffClosesTheAndroidTvMicrophone) {
  remote->database = testing::atv_voice_database();
  ASSERT_TRUE(connect().has_value());
  send_voice_capture(*commands, true);
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 1; }, 500));
  remote->write_commands.clear();
  // Switching voice off during a take closes the microphone with one write and ends the take. A
  // capture wish made after that starts nothing, so the start count stays at 1.
  commands->send(VoiceEnabledRequest{false});
  ASSERT_TRUE(run_until([&] { return count<VoiceEndEvent>() == 1; }, 500));
  ASSERT_EQ(remote->write_commands.size(), 1u);
  EXPECT_EQ(remote->write_commands[0].second.at(0), kAtvMicClose);
  // With voice off the remote's own start request opens nothing.
  send_voice_capture(*commands, true);
  run_until([] { return false; }, 200);
  EXPECT_EQ(count<VoiceStartEvent>(), 1u);
}

TEST_F(CollectorTest, AnMsbcTakeEndsAfterItsQuietTimes) {
  remote->database = testing::msbc_database();
  const ConnectReply reply = connect();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->voice_protocol, VoiceProtocol::HidMsbc);
  // Report id 5 starts the take and report id 6 carries the audio.
  const std::uint16_t mic = report_handle(5);
  const std::uint16_t voice = report_handle(6);

  // A start and no audio at all: the take ends 2000 ms later.
  notify(mic, {0x01});
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 1; }, 500));
  // at_ms of the last event is the time the take started. The end must follow 2000 to 2100 ms
  // later.
  const std::uint64_t started = events.back().at_ms;
  ASSERT_TRUE(run_until([&] { return count<VoiceEndEvent>() == 1; }, 5000));
  EXPECT_GE(events.back().at_ms - started, 2000u);
  EXPECT_LE(events.back().at_ms - started, 2100u);

  // Audio that does not decode: lost frames reach the engine, and the take ends 500 ms after it.
  notify(mic, {0x01});
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 2; }, 500));
  // A 60-byte voice report that does not decode counts as one dropped frame. The take ends 500 to
  // 600 ms after this last audio instead of after 2000 ms.
  testing::Bytes packet(60, 0x00);
  packet[0] = 0x01;
  packet[1] = 0x08;
  packet[2] = 0xAD;
  notify(voice, packet);
  ASSERT_TRUE(run_until([&] { return count<DroppedFramesEvent>() == 1; }, 500));
  const std::uint64_t last_audio = events.back().at_ms;
  EXPECT_EQ(of_kind<DroppedFramesEvent>()[0].count, 1u);
  ASSERT_TRUE(run_until([&] { return count<VoiceEndEvent>() == 2; }, 5000));
  EXPECT_GE(events.back().at_ms - last_audio, 500u);
  EXPECT_LE(events.back().at_ms - last_audio, 600u);
  // Voice reports carry no key capture and give no key events.
  EXPECT_EQ(count<InputEvent>(), 0u);
}

TEST_F(CollectorTest, AFiber0dTakeStoppedByTheRemoteEndsOnTheCollectorsTimer) {
  remote->database = testing::fiber0d_database();
  const ConnectReply reply = connect();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->voice_protocol, VoiceProtocol::Fiber0d);
  // The capture wish writes {0x01} to the command handle. When the remote sends 0x82 0x03 on
  // report 0xF8 (248 in decimal, as in the log line), {0x00} goes out at once. VoiceEnd then
  // follows 80 ms later, within the -25/+30 ms window.
  const std::uint16_t command = *layout().cmd_handle;
  send_voice_capture(*commands, true);
  ASSERT_TRUE(run_until([&] { return count<VoiceStartEvent>() == 1; }, 500));
  ASSERT_EQ(remote->write_commands.size(), 1u);
  EXPECT_EQ(remote->write_commands[0], std::make_pair(command, testing::Bytes{0x01}));

  // The remote lets its microphone go: the stop goes out at once, the take ends 80 ms later.
  testing::Bytes release(20, 0x00);
  release[0] = 0x82;
  release[1] = 0x03;
  notify(report_handle(0xF8), release);
  ASSERT_TRUE(run_until([&] { return remote->write_commands.size() == 2; }, 500));
  EXPECT_EQ(remote->write_commands[1], std::make_pair(command, testing::Bytes{0x00}));
  const std::uint64_t stop_sent = rig.clock.now_ms();
  // The take is still open right after the stop is written; only the collector's timer ends it.
  EXPECT_EQ(count<VoiceEndEvent>(), 0u);
  ASSERT_TRUE(run_until([&] { return count<VoiceEndEvent>() == 1; }, 500));
  EXPECT_GE(events.back().at_ms - stop_sent, 80u - 25u);
  EXPECT_LE(events.back().at_ms - stop_sent, 80u + 30u);
  EXPECT_THAT(rig.log(), Contains("fiber0d tx 00 (after rid=248 820300…)"));
}

TEST_F(CollectorTest, NotificationSummariesAreWrittenOnceTheirSecondIsOver) {
  ASSERT_TRUE(connect().has_value());
  const std::uint16_t consumer = report_handle(2);
  std::vector<Packet> burst;
  // 25 notifications of 2 bytes each, sent in one burst within the same second. The summary counts
  // 5 of them, which make 10 bytes (5 × 2). It is written only once that second is over, so the
  // test runs 1500 ms before checking the log.
  for (int i = 0; i < 25; ++i) burst.push_back(notification_packet(consumer, {0x00, 0x00}));
  rig.sim->inject_acl_packets(burst);
  const std::string summary = "ntf h=0x" + hex4(consumer) + " +5 more (10 bytes) in the same second";
  run_until([] { return false; }, 1500);
  EXPECT_THAT(rig.log(), Contains(summary));
}

}  // namespace
}  // namespace zx
