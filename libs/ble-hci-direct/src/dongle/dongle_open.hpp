#pragma once

// Opening, bringing up and releasing the one dongle the host drives.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "hci/hci_dongle.hpp"
#include "hci/hci_send.hpp"

namespace zx {

// Chooses a known external dongle, opens and claims it, starts its reader threads and brings it up.
// A failure leaves no thread running and no interface claimed.
std::expected<std::unique_ptr<HciDongle>, std::string> open_dongle(UsbHost& host, Clock& clock,
                                                                   const std::filesystem::path& data_dir,
                                                                   SharedFlag collector_stop,
                                                                   const std::atomic<bool>& cancel,
                                                                   std::uint64_t deadline_ms);

// HCI Reset, the Realtek firmware where needed, the controller address and the event masks.
std::expected<void, std::string> init_dongle(HciDongle& dongle, std::uint16_t vendor, std::uint16_t product,
                                             const std::filesystem::path& data_dir,
                                             const std::atomic<bool>& cancel, Deadline deadline);

// Stops and joins the reader threads and gives the interface back; a stalled dongle advances the
// retry backoff (10, 30, 60, 120, 300 s).
void release_dongle(std::unique_ptr<HciDongle> dongle);

// Stalled, or a reader thread has ended (its channel closed). Drops at most one packet of each channel.
bool dongle_is_dead(HciDongle& dongle);

// Status 0, at least 7 bytes and not an all-zero address.
bool has_valid_bd_addr(std::span<const std::uint8_t> returned);

// Registry ids whose configuration this process has selected itself (never emptied).
bool dongle_configuration_tried(const UsbRegistryId& id);

}  // namespace zx
