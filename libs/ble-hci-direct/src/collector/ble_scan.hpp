#pragma once
// Scanning for remotes: advertising reports and their data, the score that ranks what was heard, the
// device table of one scan, and the scan itself on an opened dongle.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "collector/dongle_command.hpp"
#include "hci/hci_dongle.hpp"

namespace zx {

struct AdvertisingReport {
  std::uint8_t address_type = 0;
  std::string address;  // most significant byte first
  std::vector<std::uint8_t> data;
  std::int8_t rssi = 0;
};

struct AdvertisingData {
  std::optional<std::string> name;
  bool has_hid_uuid = false;
  std::optional<std::uint16_t> appearance;
};

// Nothing but LE Advertising Report events (0x3E/0x02) give reports; a truncated report ends the list.
std::vector<AdvertisingReport> parse_advertising_reports(std::span<const std::uint8_t> event);
AdvertisingData parse_advertising_data(std::span<const std::uint8_t> data);
std::uint8_t scan_score(const std::optional<std::string>& name, bool has_hid_uuid,
                        std::optional<std::uint16_t> appearance);

// The devices heard by one scan, keyed by address text.
class ScanTable {
 public:
  void merge(const AdvertisingReport& report);
  // Listed devices (score above 0 or a name), best first; nameless ones named after their address.
  std::vector<ScanResult> results() const;

 private:
  std::map<std::string, ScanResult> devices_;
};

// Scans for `duration_ms` on an opened dongle and always disables scanning again.
ScanReply scan_on_dongle(HciDongle& dongle, std::uint64_t duration_ms, const std::atomic<bool>& cancel);

}  // namespace zx
