// A random GATT database: discovery ends (with a layout or a message) and a layout it returns is
// version 2 with its input reports in handle order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gatt/gatt_discovery.hpp"
#include "support/connected_remote.hpp"

// Each record is a kind byte, a length byte clipped to the bytes left, and that many bytes. The
// kind modulo 7 picks which builder call adds an attribute to the simulated database, up to 600
// records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& f = zx::testing::process_remote();
  zx::testing::SimGattBuilder b;
  std::size_t at = 0;
  int records = 0;
  while (at + 2 <= size && records++ < 600) {
    const std::uint8_t kind = data[at];
    const std::size_t len = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::vector<std::uint8_t> bytes(data + at + 2, data + at + 2 + len);
    at += 2 + len;
    // The first two bytes form a little-endian 16-bit UUID; shorter records use 0x2A4D instead.
    const std::uint16_t u16 =
        bytes.size() >= 2 ? static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8) : 0x2A4D;
    switch (kind % 7) {
      case 0:
        b.service16(u16);
        break;
      case 1:
        b.service(bytes);
        break;
      case 2:
        b.characteristic16(u16, 0x12, bytes);
        break;
      case 3:
        b.characteristic(bytes, 0x10, {});
        break;
      case 4:
        b.cccd();
        break;
      case 5:
        b.descriptor16(0x2908, bytes);
        break;
      default:
        // The report ID is the first byte or 0, the second argument is the second byte or 1, and
        // the third is len % 3.
        b.report(bytes.empty() ? 0 : bytes[0], bytes.size() > 1 ? bytes[1] : 1, static_cast<int>(len % 3));
        break;
    }
  }
  f.remote->database = b.build();
  // A 120 s deadline leaves room for discovery of large databases.
  const zx::AttLink link{*f.rig.dongle, zx::testing::kSimLinkHandle,   f.session, f.keys,
                         f.rig.cancel,  f.rig.clock.now_ms() + 120'000};
  // Failing discovery is allowed. A layout that is returned must be version 2, have a report map,
  // and list its input reports sorted by handle.
  if (auto layout = zx::discover_gatt(link)) {
    if (layout->version != 2 || layout->report_map.empty()) std::abort();
    if (!std::ranges::is_sorted(layout->input_reports, {}, [](const auto& p) { return p.first; }))
      std::abort();
  }
  return 0;
}
