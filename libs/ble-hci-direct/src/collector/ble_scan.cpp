/*
 * Runs an LE scan on an HCI dongle and turns the advertising reports it hears into a ranked device
 * list. scan_on_dongle sets the scan parameters and enables scanning. It then polls the dongle's
 * event queue in slices of at most 80 ms until the duration ends or a stop is requested. Each
 * event goes through parse_advertising_reports into a ScanTable, whose merge folds repeated
 * reports per address and rescores them, and whose results filters and sorts them. A disable
 * command is sent after the loop however the loop ended.
 */
#include "collector/ble_scan.hpp"

#include <algorithm>
#include <array>

#include "hci/bd_address.hpp"
#include "hci/hci_send.hpp"
#include "hci/hci_wait.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// LE Set Scan Parameters and LE Set Scan Enable, the LE controller command opcodes.
constexpr std::uint16_t kSetScanParameters = 0x200B;
constexpr std::uint16_t kSetScanEnable = 0x200C;
constexpr std::uint64_t kScanSliceMs = 80;

// The status byte as two upper-case hex digits; an empty return shows as "FF".
std::string status_hex(const std::vector<std::uint8_t>& returned) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint8_t status = returned.empty() ? 0xFF : returned[0];
  return {kDigits[status >> 4], kDigits[status & 0x0F]};
}

bool contains_any(const std::string& name, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words, [&](std::string_view w) { return name.find(w) != std::string::npos; });
}

// Returns nullopt for invalid UTF-8 or an all-whitespace value, so the caller keeps any earlier
// name.
std::optional<std::string> trimmed_utf8(std::span<const std::uint8_t> value) {
  std::string text(value.begin(), value.end());
  if (!is_valid_utf8(text)) return std::nullopt;
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Accepts only an LE Meta event (0x3E) with the advertising report subevent (0x02). Each report is
// read as event type, address type, six address bytes, data length, data, then one RSSI byte. E.g.
// with count 1 and length 3, the data spans bytes 13–15 and the RSSI sits at 16, so the event
// needs at least 17 bytes. A report that would overrun stops parsing and keeps the ones before it.
std::vector<AdvertisingReport> parse_advertising_reports(std::span<const std::uint8_t> event) {
  std::vector<AdvertisingReport> reports;
  if (event.size() <= 3 || event[0] != 0x3E || event[2] != 0x02) return reports;
  const std::size_t count = event[3];
  std::size_t at = 4;
  for (std::size_t i = 0; i < count; ++i) {
    // The nine fixed bytes up to the length byte must remain before that length is read.
    if (event.size() - at < 9) break;
    const std::size_t length = event[at + 8];
    const std::size_t rssi_at = at + 9 + length;
    if (rssi_at >= event.size()) break;
    AdvertisingReport report;
    report.address_type = event[at + 1];
    std::array<std::uint8_t, 6> address{};
    std::copy_n(event.begin() + static_cast<std::ptrdiff_t>(at + 2), 6, address.begin());
    report.address = format_bd_addr(address);
    report.data.assign(event.begin() + static_cast<std::ptrdiff_t>(at + 9),
                       event.begin() + static_cast<std::ptrdiff_t>(rssi_at));
    report.rssi = static_cast<std::int8_t>(event[rssi_at]);
    reports.push_back(std::move(report));
    at = rssi_at + 1;
  }
  return reports;
}

// Walks length-prefixed AD structures, where length n covers the type byte plus n−1 value bytes; a
// zero length or an overrun ends the walk. 16-bit UUID lists (0x02, 0x03) are searched for 0x1812
// read little-endian, i.e. bytes 12 18. A complete name (0x09) always wins, while a shortened one
// (0x08) only fills an empty name. Appearance (0x19) needs two value bytes.
AdvertisingData parse_advertising_data(std::span<const std::uint8_t> data) {
  AdvertisingData out;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = data[at];
    if (n == 0 || at + 1 + n > data.size()) break;
    const std::uint8_t type = data[at + 1];
    const auto value = data.subspan(at + 2, n - 1);
    if (type == 0x02 || type == 0x03) {
      for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        if ((value[i] | value[i + 1] << 8) == 0x1812) out.has_hid_uuid = true;
      }
    } else if (type == 0x08 || type == 0x09) {
      if (auto name = trimmed_utf8(value); name && (type == 0x09 || !out.name)) out.name = std::move(name);
    } else if (type == 0x19 && n >= 3) {
      out.appearance = static_cast<std::uint16_t>(value[0] | value[1] << 8);
    }
    at += 1 + n;
  }
  return out;
}

// Score 2 for the HID UUID, or for a listed appearance when the lower-cased name holds a
// first-list word. Score 1 for those appearances otherwise, or for any name holding a word from
// either list; otherwise 0. Matching is by substring, so "Fiber Remote" with no UUID or appearance
// scores 1.
std::uint8_t scan_score(const std::optional<std::string>& name, bool has_hid_uuid,
                        std::optional<std::uint16_t> appearance) {
  std::string lowered = name.value_or("");
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool list1 = contains_any(lowered, {"remote", "voice", "fiber"});
  const bool list2 = contains_any(lowered, {"ble", "rc", "tv", "box", "air", "hid"});
  if (has_hid_uuid) return 2;
  if (appearance) {
    const std::uint16_t a = *appearance;
    if (a == 0x03C0 || a == 0x03C1 || a == 0x03C2 || a == 0x03C4 || a == 0x0180) return list1 ? 2 : 1;
  }
  return list1 || list2 ? 1 : 0;
}

// Address type 0 is recorded as "public" and anything else as "random", only on first sight. Name
// and appearance keep the last non-empty values, the HID flag stays set once seen, and RSSI is
// always the latest. The score is recomputed from the merged state.
void ScanTable::merge(const AdvertisingReport& report) {
  const AdvertisingData data = parse_advertising_data(report.data);
  auto [it, fresh] = devices_.try_emplace(report.address);
  ScanResult& device = it->second;
  if (fresh) {
    device.address = report.address;
    device.address_type = report.address_type == 0 ? "public" : "random";
  }
  if (data.name) device.name = *data.name;
  device.has_hid_uuid = device.has_hid_uuid || data.has_hid_uuid;
  if (data.appearance) device.appearance = data.appearance;
  device.rssi = report.rssi;
  device.score = scan_score(device.name.empty() ? std::nullopt : std::optional(device.name),
                            device.has_hid_uuid, device.appearance);
}

// Drops devices with score 0 and no name, then sorts by score and then by stronger RSSI;
// stable_sort keeps the map's address order for ties. Unnamed devices get a kUnnamedDevice
// placeholder only after sorting.
std::vector<ScanResult> ScanTable::results() const {
  std::vector<ScanResult> out;
  for (const auto& [address, device] : devices_) {
    if (device.score > 0 || !device.name.empty()) out.push_back(device);
  }
  std::ranges::stable_sort(out, [](const ScanResult& a, const ScanResult& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.rssi > b.rssi;
  });
  for (ScanResult& device : out) {
    if (device.name.empty()) device.name = fill_message(ble_msg::kUnnamedDevice, device.address);
  }
  return out;
}

ScanReply scan_on_dongle(HciDongle& dongle, std::uint64_t duration_ms, const std::atomic<bool>& cancel) {
  Clock& clock = *dongle.clock;
  const auto stopped = [&] { return dongle.stopping() || cancel.load(); };
  // Commands share one deadline: now plus the scan duration plus 1600 ms.
  const std::uint64_t deadline = clock.now_ms() + duration_ms + 1600;
  if (stopped()) return std::unexpected(std::string(ble_msg::kScanCancelled));
  // Active scan with interval and window both 0x0030 (48 × 0.625 ms = 30 ms), public own address
  // and no filter policy, in the command's field order.
  const std::array<std::uint8_t, 7> params{0x01, 0x30, 0x00, 0x30, 0x00, 0x00, 0x00};
  auto set = hci_command(dongle, kSetScanParameters, params, 800, cancel, deadline);
  if (!set) return std::unexpected(set.error());
  if (set->empty() || (*set)[0] != 0) {
    return std::unexpected(fill_message(ble_msg::kScanParametersRefused, status_hex(*set)));
  }
  if (stopped()) return std::unexpected(std::string(ble_msg::kScanCancelled));
  const std::array<std::uint8_t, 2> enable{0x01, 0x00};
  const std::array<std::uint8_t, 2> disable{0x00, 0x00};
  auto enabled = hci_command(dongle, kSetScanEnable, enable, 800, cancel, deadline);
  // A disable is still sent, limited to 300 ms. Its result is ignored, so the enable error is what
  // returns.
  if (!enabled) {
    (void)hci_command_keep_events(dongle, kSetScanEnable, disable, 300);
    return std::unexpected(enabled.error());
  }
  // Status 0x0C (Command Disallowed) is accepted alongside success.
  if (enabled->empty() || ((*enabled)[0] != 0 && (*enabled)[0] != 0x0C)) {
    return std::unexpected(fill_message(ble_msg::kScanEnableRefused, status_hex(*enabled)));
  }
  ScanTable table;
  std::optional<std::string> scan_error;
  // The duration counts from after enabling, so setup time does not shorten the scan.
  const std::uint64_t end = clock.now_ms() + duration_ms;
  while (!stopped()) {
    const std::uint64_t now = clock.now_ms();
    if (now >= end) break;
    std::optional<Packet> event;
    // Each wait lasts at most 80 ms or the time left, so the stop flags are checked at least that
    // often. A closed queue ends the scan with kScanDongleGone.
    const auto got = receive_within(*dongle.events, clock, std::min(kScanSliceMs, end - now), event);
    if (got == ReceiveStatus::Closed) {
      scan_error = std::string(ble_msg::kScanDongleGone);
      break;
    }
    if (!event) continue;
    for (const AdvertisingReport& report : parse_advertising_reports(*event)) table.merge(report);
  }
  // Sent on every exit from the loop. Errors are then reported in this order: dongle gone,
  // cancelled, disable failed, disable refused.
  auto disabled = hci_command_keep_events(dongle, kSetScanEnable, disable, 500);
  if (scan_error) return std::unexpected(*scan_error);
  if (stopped()) return std::unexpected(std::string(ble_msg::kScanCancelled));
  if (!disabled) return std::unexpected(fill_message(ble_msg::kScanDisableFailed, disabled.error()));
  if (disabled->returned.empty() || disabled->returned[0] != 0) {
    return std::unexpected(fill_message(ble_msg::kScanDisableRefused, status_hex(disabled->returned)));
  }
  return table.results();
}

}  // namespace zx
