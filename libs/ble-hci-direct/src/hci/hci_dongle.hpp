#pragma once

// One opened and claimed dongle with its two reader threads, and the process-wide retry state after a
// dongle stopped answering.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "usb_devices/usb_host.hpp"

namespace zx {

using Packet = std::vector<std::uint8_t>;
using PacketChannel = Channel<Packet>;
using Flag = std::atomic<bool>;
using SharedFlag = std::shared_ptr<Flag>;

inline constexpr std::size_t kEventChannelCapacity = 128;
inline constexpr std::size_t kAclChannelCapacity = 256;
inline constexpr std::uint16_t kDefaultAttMtu = 23;

struct HciDongle {
  Clock* clock = nullptr;
  std::shared_ptr<PacketChannel> events;  // HCI events as received
  std::shared_ptr<PacketChannel> acl;     // whole L2CAP frames, rebuilt as ACL packets
  std::optional<std::thread> event_thread;
  std::optional<std::thread> acl_thread;
  std::filesystem::path log_path;
  std::unique_ptr<UsbOpenDevice> device;
  std::shared_ptr<UsbClaimedInterface> interface;
  SharedFlag reader_stop = std::make_shared<Flag>(false);
  SharedFlag collector_stop = std::make_shared<Flag>(false);
  std::shared_ptr<std::atomic<std::uint16_t>> att_mtu =
      std::make_shared<std::atomic<std::uint16_t>>(kDefaultAttMtu);
  std::array<std::uint8_t, 6> address{};  // controller's order, least significant first
  UsbRecipient recipient = UsbRecipient::Device;
  std::uint8_t interface_number = 0;
  std::uint8_t interrupt_in = 0;
  std::uint8_t bulk_in = 0;
  std::uint8_t bulk_out = 0;
  std::atomic<bool> stalled{false};

  HciDongle() = default;
  HciDongle(const HciDongle&) = delete;
  HciDongle& operator=(const HciDongle&) = delete;
  // A dongle dropped without `release_dongle` still stops and joins its readers.
  ~HciDongle();

  // Whether the reader stop flag or the collector stop flag is set.
  bool stopping() const { return reader_stop->load() || collector_stop->load(); }
};

// Backoff after a stalled dongle: a good HCI Reset clears it; releasing a stalled dongle advances it.
struct DongleRetryState {
  std::uint32_t stall_count = 0;
  std::optional<std::uint64_t> retry_not_before_ms;  // on the host's clock
};

// The process-wide record behind its mutex. Never held while a transfer is pending.
struct DongleStateGuard {
  std::unique_lock<std::mutex> lock;
  DongleRetryState& state;
};
DongleStateGuard lock_dongle_state();

}  // namespace zx
