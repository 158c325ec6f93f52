#pragma once

// Opening and closing one LE link: LE Create Connection with its fixed parameters and a clean cancel,
// Disconnect, and the connection-parameter update asked for once notifications are set up.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hci/hci_dongle.hpp"
#include "hci/hci_send.hpp"

namespace zx {

inline constexpr std::uint64_t kConnectAttemptMs = 10'000;

// An LE Connection Complete (or its enhanced forms) as the host reads it.
struct ConnectionComplete {
  std::uint8_t status = 0;
  std::uint16_t handle = 0;  // low 12 bits
  std::uint8_t peer_address_type = 0;
  std::uint64_t peer_address = 0;  // 48 bits
};

// Nothing for every other event and for events too short for their form.
std::optional<ConnectionComplete> parse_connection_complete(std::span<const std::uint8_t> event);

// The 25 parameter bytes of LE Create Connection for this peer.
std::vector<std::uint8_t> create_connection_params(std::uint64_t peer_address, std::uint8_t peer_type);

// The handle of the new link, or the text for the user.
std::expected<std::uint16_t, std::string> create_le_connection(HciDongle& dongle, std::uint64_t peer_address,
                                                               std::uint8_t peer_type,
                                                               const std::atomic<bool>& cancel,
                                                               Deadline deadline);

// Sends Disconnect (reason 0x13) and does not wait for the outcome.
void disconnect_link(HciDongle& dongle, std::uint16_t handle);

// LE Connection Update with interval 6 to `max_interval`, no latency, 2 s supervision.
std::vector<std::uint8_t> build_connection_update(std::uint16_t handle, std::uint16_t max_interval);

}  // namespace zx
