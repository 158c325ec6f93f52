// Bulk IN transfers of any bytes through the ACL reassembly of one reader's life: every packet handed on
// is a whole L2CAP frame with a true length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hci/hci_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zx::AclReassembly state;
  std::span<const std::uint8_t> rest(data, size);
  // The first byte of each piece says how long the next transfer is, so one input is several transfers.
  while (!rest.empty()) {
    const std::size_t length = std::min<std::size_t>(rest.size() - 1, rest[0] * 2u + 1u);
    const auto transfer = rest.subspan(1, length);
    rest = rest.subspan(1 + length);
    const auto parsed = zx::parse_acl_transfer(state, transfer);
    for (const auto& packet : parsed.packets) {
      if (packet.size() < 8) std::abort();
      const std::size_t data_len = packet[2] | packet[3] << 8;
      const std::size_t pdu_len = packet[4] | packet[5] << 8;
      if (data_len != packet.size() - 4 || pdu_len + 4 != data_len) std::abort();
      if ((packet[1] & 0x30) != 0x20) std::abort();
    }
  }
  return 0;
}
