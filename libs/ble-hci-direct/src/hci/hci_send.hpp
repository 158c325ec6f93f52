#pragma once

// Commands, ACL data and their waits: the collector's sends with the stall rule, the reader threads' own
// answers, and the waits for Command Complete.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hci/hci_dongle.hpp"

namespace zx {

using HciResult = std::expected<std::vector<std::uint8_t>, std::string>;
using Deadline = std::optional<std::uint64_t>;  // on the dongle's clock

// Opcode, parameter length (truncated to 8 bits), parameters.
std::vector<std::uint8_t> build_hci_command(std::uint16_t opcode, std::span<const std::uint8_t> params);

// The Bluetooth Core ranges and supervision rule for connection parameters.
bool conn_params_acceptable(std::uint16_t interval_min, std::uint16_t interval_max, std::uint16_t latency,
                            std::uint16_t timeout);

// Handle with boundary flag 10 and the data length, then the bytes: an ACL packet for the collector.
std::vector<std::uint8_t> rebuild_acl_packet(std::uint16_t handle, std::span<const std::uint8_t> pdu);

// The reader threads' command send: one control transfer, 1 s, true only on success; no stall handling.
bool submit_hci_command(UsbClaimedInterface& interface, UsbRecipient recipient, std::uint8_t interface_number,
                        std::span<const std::uint8_t> packet, const std::atomic<bool>& stop, Clock& clock);

// The ACL thread's own send: one ACL packet (boundary 00) with a 1 s deadline; true only on success.
bool send_acl_reply(UsbClaimedInterface& interface, std::uint8_t bulk_out, std::uint16_t handle,
                    std::uint16_t channel_id, std::span<const std::uint8_t> payload,
                    const std::atomic<bool>& stop, Clock& clock);

// The one-shot stall mark and its log line.
void note_dongle_stall(HciDongle& dongle, std::string_view what, std::uint64_t start_ms);

std::expected<void, std::string> send_hci_command_packet(HciDongle& dongle,
                                                         std::span<const std::uint8_t> packet,
                                                         const std::atomic<bool>& cancel, Deadline deadline);
std::expected<void, std::string> send_l2cap_pdu(HciDongle& dongle, std::uint16_t handle,
                                                std::uint16_t channel_id,
                                                std::span<const std::uint8_t> payload,
                                                const std::atomic<bool>& cancel, Deadline deadline);
// An already built command with a 300 ms deadline, watching the reader stop flag only.
std::expected<void, std::string> send_disconnect_packet(HciDongle& dongle,
                                                        std::span<const std::uint8_t> packet);

// Sends the command and waits for its Command Complete: the return parameters from the status byte on.
HciResult run_hci_command(HciDongle& dongle, std::span<const std::uint8_t> packet, std::uint64_t timeout_ms,
                          const std::atomic<bool>& cancel, Deadline deadline);
HciResult hci_command(HciDongle& dongle, std::uint16_t opcode, std::span<const std::uint8_t> params,
                      std::uint64_t timeout_ms, const std::atomic<bool>& cancel, Deadline deadline);

// Command Complete return parameters and the other events that arrived while waiting. When the command
// fails or times out, the events that arrived meanwhile go to `events_on_failure` (when given).
struct KeptEvents {
  std::vector<std::uint8_t> returned;
  std::vector<std::vector<std::uint8_t>> events;
};
std::expected<KeptEvents, std::string> hci_command_keep_events(
    HciDongle& dongle, std::uint16_t opcode, std::span<const std::uint8_t> params, std::uint64_t wait_ms,
    std::vector<std::vector<std::uint8_t>>* events_on_failure = nullptr);

}  // namespace zx
