#pragma once

// A dongle with the simulated remote connected on kSimLinkHandle, and the pairing session that the SMP,
// ATT and GATT procedures share, addressed as the link's two ends.

#include <gtest/gtest.h>

#include <memory>

#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "smp/smp_session.hpp"
#include "support/ble_rig.hpp"

namespace zx::testing {

class ConnectedRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.open(), "");
    remote = SimRemote::attach(*rig.sim, rig.clock);
    ASSERT_EQ(create_le_connection(*rig.dongle, kSimRemoteAddress, 1, rig.cancel, std::nullopt),
              kSimLinkHandle);
    session.ia = rig.dongle->address;
    for (std::size_t i = 0; i < 6; ++i)
      session.ra[i] = static_cast<std::uint8_t>(kSimRemoteAddress >> (8 * i));
    session.rat = 1;
    session.mrand = *pairing_random(*rig.dongle);
  }

  BleRig rig;
  std::shared_ptr<SimRemote> remote;
  SmpSession session;
  BondKeysSlot keys;
};

// An untraced rig with the simulated remote attached, made once for the process and never released: fuzz
// targets reuse it input after input.
struct ProcessRemote {
  BleRig rig{0x2B89, 0x8771, false};
  std::shared_ptr<SimRemote> remote;
  SmpSession session;
  BondKeysSlot keys;
};
ProcessRemote& process_remote();

}  // namespace zx::testing
