// Every simulated controller's exchange is written as a btsnoop trace; after each test process, btmon
// must decode the traces it wrote without finding a malformed packet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "dongle/rtk_firmware.hpp"
#include "gatt/gatt_discovery.hpp"
#include "hci/hci_send.hpp"
#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

std::string btmon_read(const std::filesystem::path& trace) {
  const std::string command = "btmon -r '" + trace.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
  }
  return out;
}

TEST(BtsnoopTrace, BtmonDecodesABringUpWithFirmwareAndPeerTraffic) {
  std::filesystem::path trace;
  {
    testing::BleRig rig;
    trace = rig.sim->trace_path();
    ASSERT_EQ(rig.open(), "");
    ASSERT_TRUE(
        download_rtk_patch(std::vector<std::uint8_t>(300, 0x11), *rig.dongle, rig.cancel, std::nullopt));
    static constexpr std::uint8_t kLeMask[] = {0xFF, 0x07, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(hci_command(*rig.dongle, 0x2001, kLeMask, 800, rig.cancel, std::nullopt));
    rig.sim->inject_event({0x3E, 0x0B, 0x06, 0x40, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00});
    rig.sim->inject_acl_transfer({0x40, 0x20, 0x07, 0x00, 0x03, 0x00, 0x04, 0x00, 0x02, 0x00, 0x02});
    ASSERT_TRUE(rig.next_event());
    ASSERT_TRUE(rig.next_acl());
  }
  ASSERT_FALSE(trace.empty());
  const std::string decoded = btmon_read(trace);
  EXPECT_THAT(decoded, ::testing::HasSubstr("Reset"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("Read BD ADDR"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("LE Set Event Mask"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("0x3f|0x0020"));  // the vendor download command
  EXPECT_THAT(decoded, ::testing::HasSubstr("Exchange MTU"));
  EXPECT_THAT(decoded, ::testing::Not(::testing::HasSubstr("invalid packet size")));
}

// btmon 5.66 stops (segfault) on Read By Type Responses, so this trace ends with the first discovery step.
TEST(BtsnoopTrace, BtmonDecodesAConnectionPairingAndDiscovery) {
  std::filesystem::path trace;
  {
    testing::BleRig rig;
    trace = rig.sim->trace_path();
    ASSERT_EQ(rig.open(), "");
    auto remote = testing::SimRemote::attach(*rig.sim, rig.clock);
    remote->database = testing::atv_voice_database();
    const auto handle =
        create_le_connection(*rig.dongle, testing::kSimRemoteAddress, 1, rig.cancel, std::nullopt);
    ASSERT_TRUE(handle);
    SmpSession session;
    session.ia = rig.dongle->address;
    for (std::size_t i = 0; i < 6; ++i)
      session.ra[i] = static_cast<std::uint8_t>(testing::kSimRemoteAddress >> (8 * i));
    session.rat = 1;
    session.mrand = *pairing_random(*rig.dongle);
    BondKeysSlot keys;
    ASSERT_TRUE(bond_up_front(*rig.dongle, *handle, session, keys, rig.cancel, std::nullopt));
    EXPECT_TRUE(keys);
    const AttLink link{*rig.dongle, *handle, session, keys, rig.cancel, std::nullopt};
    const std::vector<std::uint8_t> services{0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28};
    ASSERT_TRUE(att_request(link, services, 1200));
  }
  const std::string decoded = btmon_read(trace);
  EXPECT_THAT(decoded, ::testing::HasSubstr("LE Create Connection"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("SMP: Pairing Request"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("No MITM, Legacy"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("LE Start Encryption"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("ATT: Read By Group Type Request"));
  EXPECT_THAT(decoded, ::testing::HasSubstr("ATT: Read By Group Type Response"));
  EXPECT_THAT(decoded, ::testing::Not(::testing::HasSubstr("invalid packet size")));
}

// After every test of this process: the traces it wrote decode cleanly.
class TraceCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const auto trace = std::filesystem::path(ZX_BLE_TRACE_DIR) / (testing::current_test_name() + ".btsnoop");
    if (!std::filesystem::exists(trace) || info.result()->Failed()) return;
    const std::string decoded = btmon_read(trace);
    if (decoded.find("invalid packet size") != std::string::npos)
      ADD_FAILURE() << "btmon found a malformed packet in " << trace << ":\n" << decoded;
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TraceCheck);
  return true;
}();

}  // namespace
}  // namespace zx
