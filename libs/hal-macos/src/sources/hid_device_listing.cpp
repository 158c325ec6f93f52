/*
 * Lists the HID devices the system reports, through a fresh manager that matches everything and is
 * never opened. list_hid_devices drops built-in devices, devices whose transport is neither USB
 * nor Bluetooth, zero ids and devices that are not keyboard-like, then keeps one entry per
 * (transport label, vendor, product). scan_input_devices adds attached USB devices with a HID
 * interface that the listing lacks. dump_hid_report_descriptors parses each non-Apple interface's
 * report descriptor and merges the collections and pages of keyless interfaces per device. The
 * std::map keyed by the tuple gives every result its sorted, duplicate-free order.
 */
#include "sources/hid_device_listing.hpp"

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "hid/report_descriptor.hpp"
#include "sources/hid_source_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Longer property strings are refused outright rather than cut.
constexpr std::size_t kMaxPropertyTextBytes = 511;
// Descriptors larger than this are skipped before parsing.
constexpr std::size_t kMaxReportDescriptorBytes = 65'536;
constexpr std::uint8_t kUsbHidClass = 3;

using DeviceKey = std::tuple<std::string, std::uint16_t, std::uint16_t>;  // transport label, vendor, product

bool is_receiver(std::uint16_t vendor, std::uint16_t product) {
  return vendor == kUsbReceiverVendor && product == kUsbReceiverProduct;
}

// The 16-byte buffer fits the longest format used here, e.g. "usb:1a2b:0003" is 13 characters plus
// the NUL.
std::string id_text(const char* format, std::uint16_t vendor, std::uint16_t product) {
  char text[16];
  std::snprintf(text, sizeof text, format, vendor, product);
  return text;
}

// The receiver always gets its fixed name; any other device uses its product string, or else the
// generic name filled with upper-case ids, e.g. "1A2B:0003".
std::string device_name(std::string_view transport, std::uint16_t vendor, std::uint16_t product,
                        const std::optional<std::string>& product_text) {
  if (is_receiver(vendor, product)) return std::string(kReceiverName);
  if (product_text) return *product_text;
  return fill_message(transport == kTransportUsb ? kGenericUsbName : kGenericBluetoothName,
                      id_text("%04X:%04X", vendor, product));
}

// The id uses lower-case hex and a transport prefix, e.g. USB vendor 0x1A2B product 0x0003 gives
// "usb:1a2b:0003". Only the receiver gets a voice protocol and exclusive_ready.
HidDeviceInfo device_info(std::string transport, std::uint16_t vendor, std::uint16_t product,
                          const std::optional<std::string>& product_text,
                          std::optional<std::uint8_t> vendor_id_source) {
  HidDeviceInfo info;
  info.id = id_text(transport == kTransportUsb ? "usb:%04x:%04x" : "bt:%04x:%04x", vendor, product);
  info.name = device_name(transport, vendor, product, product_text);
  info.transport = std::move(transport);
  info.vendor = vendor;
  info.product = product;
  info.vendor_id_source = vendor_id_source;
  if (is_receiver(vendor, product)) {
    info.voice_protocol = std::string(kReceiverVoiceProtocol);
    info.exclusive_ready = true;
  }
  return info;
}

// The devices of a fresh manager matching everything; nothing when it cannot be had.
std::optional<std::vector<HidDeviceRef>> all_devices(HidSystem& hid) {
  // A null manager means the system gave no manager, so callers return an empty result.
  std::unique_ptr<HidManager> manager = hid.create_manager();
  if (!manager) return std::nullopt;
  // No matching dictionary means every device matches.
  manager->set_device_matching(std::nullopt);
  return manager->copy_devices();
}

// Page 7 (keyboard) or page 12 (consumer) qualifies on its own; page 1 qualifies only with usage 6
// or 7. A missing page reads as 0 and fails every test.
bool keyboard_like(HidSystem& hid, HidDeviceRef device, const HidPropertyKeys& keys) {
  const std::int32_t page = hid_int_property(hid, device, keys.primary_usage_page).value_or(0);
  if (page == 7 || page == 12) return true;
  const auto usage = hid_int_property(hid, device, keys.primary_usage);
  return page == 1 && (usage == 6 || usage == 7);
}

// Only the values 1 and 2 are kept; any other value, or no value, gives nothing.
std::optional<std::uint8_t> vendor_id_source(HidSystem& hid, HidDeviceRef device,
                                             const HidPropertyKeys& keys) {
  const auto source = hid_int_property(hid, device, keys.vendor_id_source);
  if (source == 1 || source == 2) return static_cast<std::uint8_t>(*source);
  return std::nullopt;
}

}  // namespace

HidPropertyKeys hid_property_keys() {
  return {};
}

// A number that does not fit in 32 bits counts as false, as does any other property type.
bool hid_bool_property(HidSystem& hid, HidDeviceRef device, std::string_view key) {
  const HidProperty property = hid.device_property(device, key);
  if (const auto* flag = std::get_if<bool>(&property)) return *flag;
  if (const auto* number = std::get_if<HidNumber>(&property)) {
    const auto value = hid_number_i32(*number);
    return value && *value != 0;
  }
  return false;
}

std::optional<std::int32_t> hid_int_property(HidSystem& hid, HidDeviceRef device, std::string_view key) {
  const HidProperty property = hid.device_property(device, key);
  const auto* number = std::get_if<HidNumber>(&property);
  if (number == nullptr) return std::nullopt;
  const auto value = hid_number_i32(*number);
  // Negative values are treated as absent, so callers never see a negative id or page.
  if (!value || *value < 0) return std::nullopt;
  return value;
}

std::optional<std::string> hid_string_property(HidSystem& hid, HidDeviceRef device, std::string_view key) {
  const HidProperty property = hid.device_property(device, key);
  const auto* text = std::get_if<std::string>(&property);
  if (text == nullptr || text->size() > kMaxPropertyTextBytes) return std::nullopt;
  // find returns npos when there is no NUL, and min then keeps the whole string. Example: "
  // Remote\0x" is cut to "  Remote" and trimmed to "Remote".
  const std::string_view before_nul(text->data(), std::min(text->size(), text->find('\0')));
  const std::string_view trimmed = trim_white_space(before_nul);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> hid_transport_label(const std::optional<std::string>& transport) {
  if (!transport) return std::nullopt;
  const std::string lowered = ascii_lower(trim_white_space(*transport));
  if (lowered == "usb") return std::string(kTransportUsb);
  // Example: " Bluetooth Low Energy " lowers and trims to "bluetooth low energy", which gives the
  // Bluetooth label. "usb" must match exactly, so "usb-c" gives nothing.
  if (lowered.size() >= 9 && lowered.starts_with("bluetooth")) return std::string(kTransportBluetooth);
  return std::nullopt;
}

std::uint16_t hid_id_property(HidSystem& hid, HidDeviceRef device, std::string_view key) {
  const auto value = hid_int_property(hid, device, key);
  // Example: 70000 gives 0, the same as an absent property, so both look like a missing id to
  // callers.
  return value && *value <= 0xFFFF ? static_cast<std::uint16_t>(*value) : 0;
}

std::vector<HidDeviceInfo> list_hid_devices(HidSystem& hid) {
  const auto devices = all_devices(hid);
  if (!devices) return {};
  const HidPropertyKeys keys = hid_property_keys();
  std::map<DeviceKey, HidDeviceInfo> entries;
  for (const HidDeviceRef device : *devices) {
    // Property filters run first, so the keyboard test is only made for external devices with both
    // ids set.
    if (hid_bool_property(hid, device, keys.built_in)) continue;
    auto transport = hid_transport_label(hid_string_property(hid, device, keys.transport));
    if (!transport) continue;
    const std::uint16_t vendor = hid_id_property(hid, device, keys.vendor_id);
    const std::uint16_t product = hid_id_property(hid, device, keys.product_id);
    if (vendor == 0 && product == 0) continue;
    // The receiver is listed even when it does not look like a keyboard.
    if (!is_receiver(vendor, product) && !keyboard_like(hid, device, keys)) continue;
    DeviceKey key{*transport, vendor, product};
    // A device with several interfaces appears once; the first interface seen supplies the name
    // and vendor id source.
    if (entries.contains(key)) continue;
    entries.emplace(std::move(key), device_info(std::move(*transport), vendor, product,
                                                hid_string_property(hid, device, keys.product),
                                                vendor_id_source(hid, device, keys)));
  }
  std::vector<HidDeviceInfo> out;
  for (auto& [key, info] : entries) out.push_back(std::move(info));
  return out;
}

std::vector<HidDeviceInfo> scan_input_devices(HidSystem& hid, const UsbDeviceList& usb) {
  std::map<DeviceKey, HidDeviceInfo> entries;
  // Listing keys are already unique, so insert_or_assign only copies them over.
  for (HidDeviceInfo& info : list_hid_devices(hid)) {
    DeviceKey key{info.transport, info.vendor, info.product};
    entries.insert_or_assign(std::move(key), std::move(info));
  }
  {
    for (const UsbDeviceEntry& device : usb.attached_devices()) {
      const bool has_hid =
          std::ranges::find(device.interface_classes, kUsbHidClass) != device.interface_classes.end();
      // The receiver is added even without a HID interface class.
      if (!has_hid && !is_receiver(device.vendor, device.product)) continue;
      DeviceKey key{std::string(kTransportUsb), device.vendor, device.product};
      // A USB device the HID listing already holds keeps its richer entry; added ones have no
      // product name and fall back to the generic name.
      if (entries.contains(key)) continue;
      entries.emplace(std::move(key), device_info(std::string(kTransportUsb), device.vendor, device.product,
                                                  std::nullopt, std::nullopt));
    }
  }
  std::vector<HidDeviceInfo> out;
  for (auto& [key, info] : entries) out.push_back(std::move(info));
  return out;
}

std::vector<HidDescriptorDump> dump_hid_report_descriptors(HidSystem& hid) {
  const auto devices = all_devices(hid);
  if (!devices) return {};
  const HidPropertyKeys keys = hid_property_keys();
  struct Entry {
    std::string name;
    std::set<std::pair<std::uint32_t, std::uint32_t>> collections;
    std::set<std::uint32_t> pages;
  };
  std::map<DeviceKey, Entry> entries;
  std::set<DeviceKey> key_devices;
  for (const HidDeviceRef device : *devices) {
    if (hid_bool_property(hid, device, keys.built_in)) continue;
    auto transport = hid_transport_label(hid_string_property(hid, device, keys.transport));
    if (!transport) continue;
    const std::uint16_t vendor = hid_id_property(hid, device, keys.vendor_id);
    const std::uint16_t product = hid_id_property(hid, device, keys.product_id);
    // Apple devices, the receiver and devices without ids are never dumped.
    if (vendor == kAppleVendor || is_receiver(vendor, product) || (vendor == 0 && product == 0)) continue;
    const HidProperty descriptor = hid.device_property(device, "ReportDescriptor");
    const auto* data = std::get_if<HidData>(&descriptor);
    if (data == nullptr || data->bytes.empty() || data->bytes.size() > kMaxReportDescriptorBytes) continue;
    const auto map = parse_report_descriptor(data->bytes);
    if (!map) continue;
    DeviceKey key{std::move(*transport), vendor, product};
    // An interface carrying keyboard or consumer pages is not merged; it only marks its device as
    // listed.
    if (map->pages.contains(7) || map->pages.contains(12)) {
      key_devices.insert(std::move(key));
      continue;
    }
    // The first keyless interface of a device supplies the name; later ones only add collections
    // and pages.
    auto [entry, added] = entries.try_emplace(key);
    if (added) {
      entry->second.name =
          hid_string_property(hid, device, keys.product).value_or(std::string(kGenericDumpName));
    }
    entry->second.collections.insert(map->collections.begin(), map->collections.end());
    entry->second.pages.insert(map->pages.begin(), map->pages.end());
  }
  std::vector<HidDescriptorDump> out;
  for (auto& [key, entry] : entries) {
    HidDescriptorDump dump;
    dump.name = std::move(entry.name);
    dump.transport = std::get<0>(key);
    dump.vendor = std::get<1>(key);
    dump.product = std::get<2>(key);
    dump.collections.assign(entry.collections.begin(), entry.collections.end());
    dump.pages.assign(entry.pages.begin(), entry.pages.end());
    // A device reports listed only when another of its interfaces carries key pages. A device with
    // only key interfaces has no entry at all.
    dump.listed = key_devices.contains(key);
    out.push_back(std::move(dump));
  }
  return out;
}

}  // namespace zx
