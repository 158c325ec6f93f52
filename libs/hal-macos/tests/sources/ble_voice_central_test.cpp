/*
 * Tests the voice central end to end against the simulated Bluetooth system, through its C-style
 * start, write, skip and stop calls and the kinds of callback it makes. Each test adds simulated
 * remotes, starts the central with a recording callback, then drains the serial queue that the
 * platform hands back, because all central work runs there. The fake clock drives the timed
 * retries after a skip, a failed connect or a disconnect. From the expected calls, kind 6 carries
 * log text, 1 a ready remote, 2 a drop and 0 a one-byte state.
 */
#include "sources/ble_voice_central.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ble_central/sim_ble_central.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

using macos_sim::BleManagerState;
using macos_sim::SimBleSystem;
using macos_sim::SimPeripheralSpec;

// One recorded callback: the kind, and the payload copied into a string so that whole call lists
// can be compared with operator==.
struct Call {
  uint32_t kind;
  std::string bytes;
  bool operator==(const Call&) const = default;
};

// Builds a remote with a voice service whose audio and control characteristics notify, a device
// information service with readable PnP ID and model values, and a readable, notifying battery
// level; with_tx false leaves out the writable TX characteristic that the central needs before it
// reports ready.
SimPeripheralSpec voice_remote(std::string id, std::string name, bool with_tx = true) {
  using macos_sim::BleProperties;
  SimPeripheralSpec spec{std::move(id), std::move(name), {}, std::nullopt};
  std::vector<macos_sim::SimCharacteristicSpec> voice = {
      {ble_voice_uuid::kAudio, BleProperties{.notify = true}, std::nullopt, std::nullopt},
      {ble_voice_uuid::kControl, BleProperties{.notify = true}, std::nullopt, std::nullopt}};
  if (with_tx)
    voice.push_back({ble_voice_uuid::kTx, BleProperties{.write = true, .write_without_response = true},
                     std::nullopt, std::nullopt});
  spec.services = {
      {ble_voice_uuid::kVoiceService, voice},
      {ble_voice_uuid::kDeviceInformation,
       {{ble_voice_uuid::kPnpId, BleProperties{.read = true},
         macos_sim::BleBytes{1, 0xD1, 0x18, 0x50, 0x94, 0, 1}, std::nullopt},
        {ble_voice_uuid::kModelNumber, BleProperties{.read = true}, macos_sim::BleBytes{'G', '2', '0'},
         std::nullopt}}},
      {ble_voice_uuid::kBatteryService,
       {{ble_voice_uuid::kBatteryLevel, BleProperties{.read = true, .notify = true}, macos_sim::BleBytes{80},
         std::nullopt}}},
  };
  return spec;
}

class BleVoiceCentralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform receives the simulated system, the fake clock and take_queue, so the serial
    // queue the central creates is stored here and the test can run its work by hand.
    set_ble_voice_platform(BleVoicePlatform{&system, &clock, &BleVoiceCentralTest::take_queue, this});
  }
  void TearDown() override {
    // Stop comes before settle so that work queued by stop still runs; the platform is cleared
    // only after that, so the next test starts without these pointers.
    if (handle) zx_ble_voice_stop(handle);
    settle();
    set_ble_voice_platform({});
  }

  static void take_queue(void* self, std::shared_ptr<macos_sim::SerialQueue> queue) {
    static_cast<BleVoiceCentralTest*>(self)->queue = std::move(queue);
  }
  static void record(void* self, uint32_t kind, const uint8_t* bytes, std::size_t length) {
    auto* test = static_cast<BleVoiceCentralTest*>(self);
    // A null payload is stored as an empty string, which is why drops compare equal to Call{2,
    // ""}.
    test->calls.push_back(Call{kind, bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : ""});
    // Stops the central from inside its own callback when the kind matches; handle is nulled so
    // TearDown does not stop it twice.
    if (test->stop_on_kind == kind) {
      zx_ble_voice_stop(test->handle);
      test->handle = nullptr;
    }
  }

  void start() { handle = zx_ble_voice_start(&BleVoiceCentralTest::record, this); }
  void settle() {
    // Handlers queue further work, so draining repeats until a pass runs nothing.
    if (queue)
      while (queue->drain() > 0) {
      }
  }
  void advance(uint64_t ms) {
    clock.advance(ms);
    settle();
  }
  std::vector<Call> take_calls() { return std::exchange(calls, {}); }
  bool saw(uint32_t kind, const std::string& bytes = {}) const {
    for (const auto& c : calls)
      if (c.kind == kind && (bytes.empty() || c.bytes == bytes)) return true;
    return false;
  }

  testing::FakeClock clock;
  SimBleSystem system;
  std::shared_ptr<macos_sim::SerialQueue> queue;
  void* handle = nullptr;
  std::vector<Call> calls;
  // The kind that triggers a stop from inside record; only the reentrant-stop test sets it to a
  // kind the central actually sends.
  uint32_t stop_on_kind = 99;
};

TEST_F(BleVoiceCentralTest, ReportsReadyValuesAndNotificationsOfTheFirstRemote) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A"));
  start();
  settle();
  // The first call is the log line about the connect attempt, which counts the remotes found with
  // a voice service.
  EXPECT_EQ(calls.front(), (Call{6, "connecting Remote A (1 with voice service)"}));
  EXPECT_TRUE(saw(1, "AAAA-1\tRemote A"));
  EXPECT_TRUE(saw(5, std::string("\x01\xD1\x18\x50\x94\x00\x01", 7)));
  EXPECT_TRUE(saw(7, "G20"));
  EXPECT_TRUE(saw(8, "\x50"));
  // Battery notifications get enabled as well as being read once.
  EXPECT_TRUE(system.notifying("AAAA-1", ble_voice_uuid::kBatteryLevel));
  take_calls();

  system.notify("AAAA-1", ble_voice_uuid::kControl, {4, 0, 1, 3});
  system.notify("AAAA-1", ble_voice_uuid::kAudio, {1, 2, 3});
  settle();
  // Control and audio notifications arrive in the order sent, as kinds 3 and 4 with the raw bytes.
  EXPECT_EQ(take_calls(), (std::vector<Call>{{3, std::string("\x04\x00\x01\x03", 4)}, {4, "\x01\x02\x03"}}));

  const uint8_t caps[] = {0x0A, 0x01, 0x00, 0x00, 0x03, 0x03};
  zx_ble_voice_write(handle, caps, sizeof caps);
  settle();
  ASSERT_EQ(system.writes().size(), 1u);
  EXPECT_EQ(system.writes()[0].characteristic, ble_voice_uuid::kTx);
  EXPECT_EQ(system.writes()[0].data, macos_sim::BleBytes(caps, caps + 6));
  // Bytes given to zx_ble_voice_write go unchanged to the TX characteristic as one write without
  // response.
  EXPECT_EQ(system.writes()[0].type, macos_sim::BleWriteType::WithoutResponse);
}

TEST_F(BleVoiceCentralTest, SkipsToTheSecondRemoteThenEmptiesTheSetAndTakesTheFirstAgain) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A"));
  system.add_peripheral(voice_remote("BBBB-2", ""));
  start();
  settle();
  EXPECT_TRUE(saw(1, "AAAA-1\tRemote A"));
  take_calls();

  zx_ble_voice_skip(handle);
  settle();
  // A skip drops the current remote at once with a log line and a drop.
  EXPECT_EQ(take_calls(), (std::vector<Call>{{6, "not the wanted remote"}, {2, ""}}));
  advance(199);
  EXPECT_TRUE(calls.empty());
  // The next remote is tried exactly 200 ms after the skip: at 199 ms nothing has happened, and at
  // 200 ms it connects.
  advance(1);
  // The empty name leaves two spaces in the log line and an empty field after the tab in the ready
  // payload.
  EXPECT_TRUE(saw(6, "connecting  (2 with voice service)"));
  EXPECT_TRUE(saw(1, "BBBB-2\t"));
  take_calls();

  zx_ble_voice_skip(handle);
  settle();
  advance(200);
  EXPECT_EQ(take_calls(),
            (std::vector<Call>{{6, "not the wanted remote"}, {2, ""}, {0, std::string(1, '\3')}}));
  advance(2999);
  EXPECT_TRUE(calls.empty());
  // After an emptied set the search restarts 3000 ms later and takes the first remote again, as
  // the connect request order shows.
  advance(1);
  EXPECT_TRUE(saw(1, "AAAA-1\tRemote A"));
  EXPECT_EQ(system.connect_requests(), (std::vector<std::string>{"AAAA-1", "BBBB-2", "AAAA-1"}));
}

// Without TX the notifications still start, but no ready report is made and writes are dropped.
TEST_F(BleVoiceCentralTest, NoReadyReportWithoutTx) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A", /*with_tx=*/false));
  start();
  settle();
  EXPECT_TRUE(system.notifying("AAAA-1", ble_voice_uuid::kAudio));
  EXPECT_TRUE(system.notifying("AAAA-1", ble_voice_uuid::kControl));
  EXPECT_FALSE(saw(1));
  const uint8_t bytes[] = {1};
  zx_ble_voice_write(handle, bytes, 1);
  settle();
  EXPECT_TRUE(system.writes().empty());
}

TEST_F(BleVoiceCentralTest, StopFromInsideTheCallbackReturnsAndNothingFollows) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A"));
  stop_on_kind = 1;
  start();
  settle();
  // The handle was nulled inside record, so stop returned there.
  EXPECT_EQ(handle, nullptr);
  // The stop's own drop is still reported, from inside it; nothing after it returned.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3].kind, 1u);
  EXPECT_EQ(calls[calls.size() - 2], (Call{6, "stopped"}));
  EXPECT_EQ(calls.back(), (Call{2, ""}));
  const auto count = calls.size();
  // Neither a later notification nor 5000 ms of timers reaches the callback after the stop, and
  // the remote is disconnected.
  system.notify("AAAA-1", ble_voice_uuid::kAudio, {1});
  advance(5000);
  EXPECT_EQ(calls.size(), count);
  EXPECT_FALSE(system.connected("AAAA-1"));
}

TEST_F(BleVoiceCentralTest, WriteAfterStopWritesNothing) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A"));
  start();
  settle();
  // The handle points at a shared_ptr; copying it keeps the central alive after stop so that a
  // write queued afterwards runs against a stopped instance.
  auto keep = *static_cast<std::shared_ptr<ZXBleVoice>*>(handle);
  zx_ble_voice_stop(handle);
  handle = nullptr;
  EXPECT_EQ(calls.back(), (Call{2, ""}));
  keep->queue()->async([keep] { keep->write({1, 2}); });
  settle();
  EXPECT_TRUE(system.writes().empty());
}

TEST_F(BleVoiceCentralTest, BluetoothOffWhileConnectedDropsThenReportsState0) {
  system.add_peripheral(voice_remote("AAAA-1", "Remote A"));
  start();
  settle();
  take_calls();
  system.set_state(BleManagerState::PoweredOff);
  settle();
  EXPECT_EQ(take_calls(),
            (std::vector<Call>{{6, "bluetooth powered off"}, {2, ""}, {0, std::string(1, '\0')}}));
  system.set_state(BleManagerState::Unauthorized);
  settle();
  // A state change with no connection gives only the state byte.
  EXPECT_EQ(take_calls(), (std::vector<Call>{{0, std::string(1, '\1')}}));
  system.set_state(BleManagerState::PoweredOn);
  settle();
  // Power coming back on searches and connects again without a new start.
  EXPECT_TRUE(saw(1, "AAAA-1\tRemote A"));
}

TEST_F(BleVoiceCentralTest, DisconnectAndFailedConnectSearchAgainLater) {
  auto failing = voice_remote("AAAA-1", "Remote A");
  failing.connect_error = "Peer removed pairing information";
  system.add_peripheral(failing);
  start();
  settle();
  EXPECT_EQ(take_calls(), (std::vector<Call>{{6, "connecting Remote A (1 with voice service)"},
                                             {6, "connect failed: Peer removed pairing information"},
                                             {2, ""}}));
  system.remove_peripheral("AAAA-1");
  system.add_peripheral(voice_remote("BBBB-2", "Remote B"));
  // After a failed connect the next search comes 3000 ms later, and it finds the remote added in
  // the meantime.
  advance(3000);
  EXPECT_TRUE(saw(1, "BBBB-2\tRemote B"));
  take_calls();
  system.disconnect("BBBB-2", "The connection has timed out unexpectedly.");
  settle();
  EXPECT_EQ(take_calls(),
            (std::vector<Call>{{6, "disconnected: The connection has timed out unexpectedly."}, {2, ""}}));
  // After a disconnect the retry comes within 2000 ms.
  advance(2000);
  EXPECT_TRUE(saw(1, "BBBB-2\tRemote B"));
}

TEST_F(BleVoiceCentralTest, UnsupportedWithoutAnInstalledStack) {
  // A null system stands for no installed stack: the only call is state 2.
  set_ble_voice_platform(BleVoicePlatform{nullptr, &clock, &BleVoiceCentralTest::take_queue, this});
  start();
  settle();
  EXPECT_EQ(take_calls(), (std::vector<Call>{{0, std::string(1, '\2')}}));
}

}  // namespace
}  // namespace zx
