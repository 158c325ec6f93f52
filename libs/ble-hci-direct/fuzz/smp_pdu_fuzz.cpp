// SMP PDUs of any code and length in any state: each is handled without reading past it, and the state
// stays one of the eight.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "smp/smp_session.hpp"
#include "support/ble_rig.hpp"

namespace {

zx::testing::BleRig& rig() {
  static zx::testing::BleRig* the_rig = [] {
    auto* r = new zx::testing::BleRig(0x2B89, 0x8771, false);
    if (!r->open().empty()) std::abort();
    zx::testing::remove_at_exit(r->dir.path());
    return r;
  }();
  return *the_rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& r = rig();
  zx::SmpSession session;
  session.ia = r.dongle->address;
  session.state = static_cast<zx::SmpState>(data[0] % 8);
  session.preq = zx::kPairingRequest;
  zx::BondKeysSlot keys;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t len = std::min<std::size_t>(data[at], size - at - 1);
    const std::vector<std::uint8_t> pdu(data + at + 1, data + at + 1 + len);
    at += 1 + len;
    (void)zx::handle_smp_pdu(*r.dongle, 0x0040, pdu, session, keys, r.cancel, r.clock.now_ms() + 4000);
    if (static_cast<int>(session.state) > 7) std::abort();
    if (session.key_size < 7 || session.key_size > 16) std::abort();
  }
  (void)zx::take_bond_keys(session, true);
  return 0;
}
