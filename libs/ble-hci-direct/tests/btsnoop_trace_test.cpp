// Every simulated controller's exchange is written as a btsnoop trace; after each test tshark decodes
// every trace the test wrote and finds no malformed frame but those the test announced. btmon decodes the
// two traces below, which it can read to their end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "dongle/rtk_firmware.hpp"
#include "gatt/gatt_discovery.hpp"
#include "hci/hci_send.hpp"
#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"
#include "support/trace_check.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string btmon(const std::filesystem::path& trace) {
  const auto text = testing::btmon_text(trace);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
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
  const std::string decoded = btmon(trace);
  EXPECT_THAT(decoded, HasSubstr("Reset"));
  EXPECT_THAT(decoded, HasSubstr("Read BD ADDR"));
  EXPECT_THAT(decoded, HasSubstr("LE Set Event Mask"));
  EXPECT_THAT(decoded, HasSubstr("0x3f|0x0020"));  // the vendor download command
  EXPECT_THAT(decoded, HasSubstr("Exchange MTU"));
  EXPECT_THAT(decoded, Not(HasSubstr("invalid packet size")));
}

// btmon 5.66 stops (segfault) on Read By Type Requests, so this trace ends with the first discovery step.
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
  const std::string decoded = btmon(trace);
  EXPECT_THAT(decoded, HasSubstr("LE Rand"));
  EXPECT_THAT(decoded, HasSubstr("LE Create Connection"));
  EXPECT_THAT(decoded, HasSubstr("SMP: Pairing Request"));
  EXPECT_THAT(decoded, HasSubstr("No MITM, Legacy"));
  EXPECT_THAT(decoded, HasSubstr("LE Start Encryption"));
  EXPECT_THAT(decoded, HasSubstr("ATT: Read By Group Type Request"));
  EXPECT_THAT(decoded, HasSubstr("ATT: Read By Group Type Response"));
  EXPECT_THAT(decoded, Not(HasSubstr("invalid packet size")));
}

// A decoder's end is part of its answer: one that fails or crashes fails the check instead of passing
// with whatever it printed before.
TEST(BtsnoopTrace, ADecoderThatFailsOrCrashesFailsTheCheck) {
  testing::ScratchDir dir;
  struct Case {
    const char* body;
    const char* end;
  };
  for (const Case c : {Case{"exit 2", "exit status: 2"}, Case{"kill -SEGV $$", "signal: 11 (SIGSEGV)"}}) {
    const auto decoder = dir.path() / "decoder";
    {
      std::ofstream script(decoder);
      script << "#!/bin/sh\necho 'ATT\tRcvd Error Response'\n" << c.body << "\n";
    }
    std::filesystem::permissions(decoder, std::filesystem::perms::owner_all);
    const auto frames = testing::malformed_frames(dir.path() / "any.btsnoop", decoder.string());
    ASSERT_FALSE(frames.has_value()) << c.body;
    EXPECT_THAT(frames.error(), HasSubstr(c.end));
  }
}

// After every test of this process: the traces it wrote decode as announced.
class TraceCheck : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const std::string faults = testing::check_traces_of_test();
    if (!faults.empty() && !info.result()->Failed()) ADD_FAILURE() << faults;
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new TraceCheck);
  return true;
}();

}  // namespace
}  // namespace zx
