/*
 * Runs setup_gatt against a simulated remote's attribute database over an already connected link.
 * The tests cover full discovery, reuse of a cached GattLayout, subscriptions, connection-update
 * requests and refusals. Each profile's layout is formatted through the bond store and compared
 * with a golden JSON file. A cached layout is kept when the values re-read from the remote still
 * match and replaced by a full discovery when they do not, while a failed re-read fails the setup.
 * SimRemote fields such as att_requests, failing_writes and silent_opcodes shape and measure the
 * traffic.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gatt/gatt_discovery.hpp"
#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"
#include "support/connected_remote.hpp"

namespace zx {
namespace {

using testing::BleRig;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::kSimLinkHandle;
using testing::kSimRemoteAddress;
using testing::SimAttribute;
using testing::SimGattBuilder;
using testing::SimRemote;
using ::testing::StartsWith;

// Returns the whole file as text; a missing file gives an empty string, so an absent golden file
// fails the comparison unless ZX_UPDATE_GOLDEN is set.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The layout as the bond store writes it.
std::string stored_layout(const GattLayout& layout) {
  // The record's address and type are fixed, so only the layout varies between golden files.
  BleBondStore store;
  BleBondRecord record;
  record.address = "C1:B2:A3:94:85:76";
  record.address_type = "random";
  record.gatt_layout = layout;
  store.bonds[record.address] = record;
  return format_bond_store(store);
}

// Changes every attribute of that 16-bit type; if none is present the database stays as it was.
void set_value(std::vector<SimAttribute>& db, std::uint16_t type, Bytes value) {
  for (auto& a : db)
    if (a.type == testing::uuid16(type)) a.value = value;
}

class Gatt : public testing::ConnectedRemoteTest {
 protected:
  // Passing a cached layout asks setup_gatt to validate and reuse it; no deadline is given, so
  // only the cancel flag can stop it.
  std::expected<GattSession, std::string> setup(const std::optional<GattLayout>& cached = std::nullopt) {
    return setup_gatt(*rig.dongle, kSimLinkHandle, session, rig.cancel, std::nullopt, cached);
  }
  // Parameters of each 0x2013 command sent so far, the connection-update request that
  // build_connection_update also encodes.
  std::vector<Bytes> updates() const {
    std::vector<Bytes> out;
    for (const auto& c : rig.sim->commands())
      if (c.opcode() == 0x2013) out.push_back(c.params());
    return out;
  }
};

// name labels the test instance and names the golden file; database builds a fresh attribute list
// for each run.
struct Profile {
  const char* name;
  std::vector<SimAttribute> (*database)();
};

class GattProfiles : public Gatt, public ::testing::WithParamInterface<Profile> {};

TEST_P(GattProfiles, TheLayoutEqualsItsGoldenFile) {
  remote->database = GetParam().database();
  const auto result = setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->from_cache);
  const auto golden =
      std::filesystem::path(ZX_TEST_DIR) / "data" / "gatt" / (std::string(GetParam().name) + ".json");
  const std::string text = stored_layout(result->layout);
  // With ZX_UPDATE_GOLDEN set the golden file is rewritten first, so the comparison below passes
  // and records the new layout.
  if (std::getenv("ZX_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << text;
  EXPECT_EQ(text, read_file(golden));
  // A false from_cache and this log prefix both show that a full discovery ran.
  EXPECT_THAT(rig.log(), Contains(StartsWith("full gatt discovery in ")));
}

INSTANTIATE_TEST_SUITE_P(
    Remotes, GattProfiles,
    ::testing::Values(Profile{"keys_only", testing::keys_only_database},
                      Profile{"atv_voice", testing::atv_voice_database},
                      Profile{"msbc", testing::msbc_database},
                      Profile{"no_report_reference", testing::no_report_reference_database},
                      Profile{"two_command_outputs", testing::two_command_outputs_database},
                      Profile{"two_revisions", testing::two_revisions_database},
                      Profile{"long_report_map", testing::long_report_map_database}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Gatt, TheDoneLineOfAnAndroidTvVoiceRemote) {
  remote->database = testing::atv_voice_database();
  const auto result = setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->atv_voice);
  EXPECT_THAT(rig.log(), Contains("gatt done: hid reports=2 subscribed=2 firmware=FW1.0 pnp=028a2401001001 "
                                  "protocol=Some(AtvVoice) atv_voice=true fiber0d_voice=false "
                                  "hid_msbc_voice=false battery=Some(85)"));
  // A voice remote's other services are left alone.
  for (const auto& line : rig.log()) EXPECT_THAT(line, ::testing::Not(StartsWith("vendor ")));
  // A single connection-update request; its byte 4, the low byte of the maximum interval, is 0x0C
  // for this remote.
  EXPECT_EQ(updates(),
            (std::vector<Bytes>{{0x40, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00, 0, 0, 0, 0}}));
}

TEST_F(Gatt, AnMsbcRemoteGetsItsVoiceReportsAndTheShortInterval) {
  remote->database = testing::msbc_database();
  const auto result = setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->protocol, VoiceProtocol::HidMsbc);
  EXPECT_TRUE(result->hid_msbc_voice);
  EXPECT_EQ(result->input_reports.size(), 6u);
  // The mSBC remote asks for a maximum interval of 6, half the voice remote's 0x0C; in 1.25 ms
  // units that is 7.5 ms against 15 ms.
  EXPECT_EQ(updates().at(0).at(4), 6);
}

TEST_F(Gatt, AFailedVoiceSubscriptionLeavesOnlyTheVoicePathDown) {
  remote->database = testing::atv_voice_database();
  const auto first = setup();
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->layout.atv_rx_cccds.empty());
  // Only the first voice CCCD write fails on the cached setup: the voice path goes off, yet the
  // protocol stays detected and setup still succeeds.
  remote->failing_writes = {first->layout.atv_rx_cccds.front()};
  const auto again = setup(first->layout);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->atv_voice);
  EXPECT_EQ(again->protocol, VoiceProtocol::AtvVoice);
}

TEST_F(Gatt, SniffModeSubscribesTheNonInputReportsOfEveryRemote) {
  auto b = SimGattBuilder();
  b.service16(0x1812);
  b.characteristic16(0x2A4B, 0x02, testing::sim_report_map());
  b.report(1, 1, 1);
  // The handle returned for this second report is the key later checked in input_reports.
  const std::uint16_t feature = b.report(9, 3, 1);
  remote->database = b.build();
  ::setenv("ZENTRAVOX_BLE_SNIFF_ALL", "1", 1);
  // Only this setup sees ZENTRAVOX_BLE_SNIFF_ALL and maps the extra report's handle to id 9; the
  // plain setup after unsetenv leaves it out and detects no voice protocol.
  const auto sniffed = setup();
  ::unsetenv("ZENTRAVOX_BLE_SNIFF_ALL");
  ASSERT_TRUE(sniffed) << sniffed.error();
  EXPECT_EQ(sniffed->input_reports.at(feature), 9);
  const auto plain = setup();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->input_reports.contains(feature));
  EXPECT_FALSE(plain->protocol);
}

TEST_F(Gatt, AValidCacheCostsTwoReadsPlusTheSubscriptions) {
  remote->database = testing::atv_voice_database();
  const auto first = setup();
  ASSERT_TRUE(first) << first.error();
  // Counting starts here, so only the cached setup's traffic is measured.
  const int before = remote->att_requests;
  const auto again = setup(first->layout);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->from_cache);
  EXPECT_EQ(again->layout, first->layout);
  // Report map and firmware, 2 input + 2 voice + 1 battery CCCDs, and the battery level.
  EXPECT_EQ(remote->att_requests - before, 2 + 5 + 1);
  EXPECT_THAT(rig.log(), Contains(StartsWith("gatt from cached layout in ")));
}

TEST_F(Gatt, ACacheThatNoLongerMatchesGivesAFullDiscovery) {
  remote->database = testing::keys_only_database();
  const auto first = setup();
  ASSERT_TRUE(first) << first.error();
  auto old = first->layout;
  // A different layout version alone invalidates the cache.
  old.version = 1;
  auto result = setup(old);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->from_cache);
  // A firmware update changes the revision string.
  set_value(remote->database, 0x2A26, Bytes{'F', 'W', '2'});
  // The firmware changed after the first discovery, so that layout must be rejected and the new
  // discovery reads FW2.
  result = setup(first->layout);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->from_cache);
  EXPECT_EQ(result->layout.firmware, "FW2");
  // A map that is not the beginning of the cached one.
  Bytes map = testing::sim_report_map();
  // Changing the first byte makes the re-read part differ from the start of the cached map.
  map[0] = 0x06;
  set_value(remote->database, 0x2A4B, map);
  result = setup(result->layout);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->from_cache);
  EXPECT_EQ(std::ranges::count(rig.log(), "cached gatt layout does not match; full discovery"), 4);
}

TEST_F(Gatt, ANewSoftwareRevisionRejectsTheCacheOnTheSameConnection) {
  remote->database = testing::two_revisions_database();
  const auto first = setup();
  ASSERT_TRUE(first) << first.error();
  // In this database the firmware string comes from the software revision (0x2A28), so changing
  // that on the same link rejects the cache.
  EXPECT_EQ(first->firmware, "SW2.1");
  set_value(remote->database, 0x2A28, Bytes{'S', 'W', '2', '.', '2'});
  const auto again = setup(first->layout);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->from_cache);
  EXPECT_EQ(again->firmware, "SW2.2");
}

TEST_F(Gatt, ACancelOrAPassedDeadlineStopsTheSetup) {
  remote->database = testing::keys_only_database();
  // A deadline equal to the current time ends setup before any work, with the same message as a
  // raised cancel flag.
  EXPECT_EQ(setup_gatt(*rig.dongle, kSimLinkHandle, session, rig.cancel, rig.clock.now_ms(), std::nullopt),
            std::unexpected(std::string("连接请求已超时取消")));
  rig.cancel = true;
  EXPECT_EQ(setup(), std::unexpected(std::string("连接请求已超时取消")));
}

TEST_F(Gatt, ALongMapIsCheckedByItsFirstPart) {
  remote->database = testing::long_report_map_database();
  const auto first = setup();
  ASSERT_TRUE(first) << first.error();
  // The map is longer than 23 bytes, the ATT MTU a new connection starts at, yet the cache is
  // accepted because only its first part is compared.
  EXPECT_GT(first->report_map.size(), 23u);
  const auto again = setup(first->layout);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->from_cache);
  // Without firmware the check passes on the map alone.
  auto no_firmware = first->layout;
  // Clearing both the firmware text and its handle removes the firmware read from the check.
  no_firmware.firmware.clear();
  no_firmware.firmware_handle.reset();
  EXPECT_TRUE(setup(no_firmware)->from_cache);
}

TEST_F(Gatt, ACheckReadFailureFailsTheSetup) {
  remote->database = testing::keys_only_database();
  const auto first = setup();
  ASSERT_TRUE(first);
  // The remote stops answering ATT opcode 0x0A, the read request, so the validation read times out
  // and fails the whole setup instead of falling back to discovery.
  remote->silent_opcodes = {0x0A};
  EXPECT_EQ(setup(first->layout), std::unexpected(std::string("缓存校验读取失败：GATT 请求超时")));
}

TEST_F(Gatt, RemotesWithoutHidOrKeysAreRefused) {
  // A battery service only, refused for lacking HID.
  SimGattBuilder b;
  b.service16(0x180F);
  b.characteristic16(0x2A19, 0x12, Bytes{50});
  remote->database = b.build();
  EXPECT_EQ(setup(), std::unexpected(std::string("已连接 BLE 设备不包含 HID 遥控器服务 (0x1812)")));
  remote->database = testing::keys_only_database();
  // Every CCCD write fails, leaving no key notification channel.
  for (const auto& a : remote->database)
    if (a.type == testing::uuid16(0x2902)) remote->failing_writes.insert(a.handle);
  EXPECT_EQ(setup(), std::unexpected(std::string("BLE 遥控器未发现可用的 HID 按键通知通道或订阅失败")));
  remote->failing_writes.clear();
  // An empty report map is refused, since keys could not be decoded without it.
  set_value(remote->database, 0x2A4B, Bytes{});
  EXPECT_EQ(setup(), std::unexpected(std::string("BLE 遥控器未提供有效的 HID Report Map，无法解码按键")));
}

TEST_F(Gatt, OtherServicesOfAKeysOnlyRemoteAreSubscribedAndLogged) {
  auto b = SimGattBuilder();
  b.service16(0x1812);
  b.characteristic16(0x2A4B, 0x02, testing::sim_report_map());
  b.report(1, 1, 1);
  // A 128-bit vendor service of all 0x77 bytes with one notifiable characteristic and its CCCD.
  b.service(Bytes(16, 0x77));
  const std::uint16_t value = b.characteristic16(0xFFF1, 0x10);
  const std::uint16_t cccd = b.cccd();
  b.service16(0x180F);
  // Battery level 0 leaves battery_valid false and is logged as None.
  b.characteristic16(0x2A19, 0x12, Bytes{0});
  remote->database = b.build();
  const auto result = setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->battery_valid);
  // The declaration handle is one below the value handle, and the CCCD is logged as switched on.
  EXPECT_THAT(rig.log(),
              Contains("vendor 77777777-7777-7777-7777-777777777777 char decl=0x" + hex4(value - 1) +
                       " val=0x" + hex4(value) + " 0xFFF1 cccd=[0x" + hex4(cccd) + ":on]"));
  EXPECT_THAT(rig.log(), Contains(HasSubstr("battery=None")));
}

TEST_F(Gatt, ASecurityRequestDuringDiscoveryPairsAndTheKeysReachTheSession) {
  remote->database = testing::keys_only_database();
  // The remote sends a security request during discovery; setup must complete pairing and carry
  // the bond keys, whose ediv matches the remote's.
  remote->security_request_at = 2;
  const auto result = setup();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(remote->encrypted);
  ASSERT_TRUE(result->bond_keys);
  EXPECT_EQ(result->bond_keys->ediv, remote->ediv);
}

TEST_F(Gatt, ThousandsOfOneHandleServicesEndInBoundedTime) {
  SimGattBuilder b;
  // 3000 services of one handle each, none of them HID.
  for (int i = 0; i < 3000; ++i) b.service16(0x1234);
  remote->database = b.build();
  EXPECT_EQ(setup(), std::unexpected(std::string("已连接 BLE 设备不包含 HID 遥控器服务 (0x1812)")));
  EXPECT_EQ(remote->att_requests, 1000);  // three entries per answer; the last service runs to 0xFFFF
}

TEST(GattText, FirmwareMatchesTheTrimmedValueExactly) {
  // Spaces and a trailing NUL are trimmed before an exact compare; a missing value never matches,
  // not even an empty string.
  EXPECT_TRUE(firmware_matches(Bytes{' ', 'v', '1', 0x00}, "v1"));
  EXPECT_FALSE(firmware_matches(Bytes{'v', '2'}, "v1"));
  EXPECT_FALSE(firmware_matches(std::nullopt, ""));
  // uuid_bytes gives the 16 bytes in reverse of the written order: the text's last byte 0x64 comes
  // first and its first byte, 0xAB, comes last.
  EXPECT_EQ(uuid_bytes("AB5E0001-5A21-4F05-BC7D-AF01F617B664"),
            (Bytes{0x64, 0xB6, 0x17, 0xF6, 0x01, 0xAF, 0x7D, 0xBC, 0x05, 0x4F, 0x21, 0x5A, 0x01, 0x00, 0x5E,
                   0xAB}));
}

}  // namespace
}  // namespace zx
