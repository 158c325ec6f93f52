#pragma once

// The client side of the Attribute Protocol on channel 0x0004: one request at a time, answered by the
// next response PDU of the connection, with a single pairing retry when the remote demands security.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hci/hci_dongle.hpp"
#include "hci/hci_send.hpp"
#include "smp/smp_session.hpp"

namespace zx {

using Bytes = std::vector<std::uint8_t>;
using AttResult = std::expected<Bytes, std::string>;

inline constexpr std::size_t kLongReadLimit = 1024;

// What every ATT procedure works on: the connection, its pairing record and the caller's keys slot.
struct AttLink {
  HciDongle& dongle;
  std::uint16_t handle;
  SmpSession& session;
  BondKeysSlot& keys;
  const std::atomic<bool>& cancel;
  Deadline deadline;
};

struct GattCharacteristic {
  std::uint16_t declaration = 0;
  std::uint16_t value_handle = 0;
  Bytes uuid;  // 2 or 16 bytes, least significant first
  bool operator==(const GattCharacteristic&) const = default;
};

struct DescriptorEntry {
  std::uint16_t handle = 0;
  std::uint16_t type = 0;
  bool operator==(const DescriptorEntry&) const = default;
};

// Whether an opcode is never the answer to a request (the remote's own requests, notifications,
// indications and commands).
bool is_unsolicited_att(std::uint8_t opcode);

AttResult att_request(const AttLink& link, std::span<const std::uint8_t> request, std::uint64_t limit_ms);
// The value of a Read Response, nothing for any other answer.
std::expected<std::optional<Bytes>, std::string> gatt_read(const AttLink& link, std::uint16_t handle);
AttResult gatt_read_long(const AttLink& link, std::uint16_t handle);
Bytes gatt_read_or_empty(const AttLink& link, std::uint16_t handle);
std::expected<void, std::string> write_cccd(const AttLink& link, std::uint16_t descriptor);
std::expected<std::vector<GattCharacteristic>, std::string> discover_characteristics(const AttLink& link,
                                                                                     std::uint16_t start,
                                                                                     std::uint16_t end);
std::expected<std::vector<DescriptorEntry>, std::string> find_information(const AttLink& link,
                                                                          std::uint16_t start,
                                                                          std::uint16_t end);
std::expected<void, std::string> check_cancelled(const AttLink& link);

// "0x1812", "00001812-0000-1000-8000-00805f9b34fb", or the bytes in hex for other lengths.
std::string uuid_text(std::span<const std::uint8_t> uuid);
// UTF-8 with U+FFFD for bad sequences, without leading and trailing NULs and white space.
std::string trimmed_text(std::span<const std::uint8_t> bytes);

}  // namespace zx
