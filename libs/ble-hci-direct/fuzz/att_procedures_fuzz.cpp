// The ATT procedures against a responder whose answers are the input: every procedure returns, and long
// reads stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "att/att_client.hpp"
#include "support/connected_remote.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The remote is shared by every input of the process, so its scripted answers are cleared before
  // and after each run.
  auto& f = zx::testing::process_remote();
  f.remote->scripted.clear();
  std::size_t at = 0;
  // Each length byte is clipped to what remains: 03 AA BB CC 05 DD gives the answers [AA BB CC]
  // and [DD].
  while (at < size) {
    const std::size_t len = std::min<std::size_t>(data[at], size - at - 1);
    f.remote->scripted.emplace_back(data + at + 1, data + at + 1 + len);
    at += 1 + len;
  }
  const zx::AttLink link{*f.rig.dongle, zx::testing::kSimLinkHandle, f.session, f.keys,
                         f.rig.cancel,  f.rig.clock.now_ms() + 2500};
  // A long read may exceed kLongReadLimit by part of one answer, but never by 512 bytes.
  if (auto value = zx::gatt_read_long(link, 3); value && value->size() >= zx::kLongReadLimit + 512)
    std::abort();
  (void)zx::discover_characteristics(link, 1, 0xFFFF);
  (void)zx::find_information(link, 1, 0xFFFF);
  (void)zx::write_cccd(link, 3);
  (void)zx::gatt_read(link, 3);
  f.remote->scripted.clear();
  return 0;
}
