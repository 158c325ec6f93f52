/*
 * Classifies USB devices as Bluetooth HCI controllers by their class triples and fixed
 * vendor/product tables, and lists the ones the host may take. A device is offered only when it
 * looks like HCI, is in the known-dongle table and is not matched by the built-in controller
 * rules. Opening a dongle uses the same predicates.
 */
#include "dongle/dongle_choice.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "json/json_writer.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// USB class E0, subclass 01, protocol 01: the Bluetooth HCI programming interface.
constexpr UsbClassTriple kHciTriple{0xE0, 0x01, 0x01};

struct KnownVendor {
  std::uint16_t vendor;
  std::span<const std::uint16_t> products;
};

constexpr std::array<std::uint16_t, 1> k0A12{0x0001};
constexpr std::array<std::uint16_t, 2> k0A5C{0x21E6, 0x21E8};
constexpr std::array<std::uint16_t, 2> k0B05{0x17CB, 0x190E};
constexpr std::array<std::uint16_t, 7> k0BDA{0x8761, 0x8771, 0x877B, 0xA725, 0xA729, 0xB761, 0xB851};
constexpr std::array<std::uint16_t, 1> k2357{0x0604};
constexpr std::array<std::uint16_t, 3> k2B89{0x8761, 0x8771, 0x8821};
constexpr std::array<std::uint16_t, 1> k33FA{0x0001};

// A vendor matches only together with one of its listed products.
constexpr std::array<KnownVendor, 7> kKnownDongles{{{0x0A12, k0A12},
                                                    {0x0A5C, k0A5C},
                                                    {0x0B05, k0B05},
                                                    {0x0BDA, k0BDA},
                                                    {0x2357, k2357},
                                                    {0x2B89, k2B89},
                                                    {0x33FA, k33FA}}};

// Every product of these vendors counts as built-in.
constexpr std::array<std::uint16_t, 7> kBuiltinVendors{0x8087, 0x05AC, 0x0489, 0x0E8D,
                                                       0x13D3, 0x04CA, 0x0CF3};
constexpr std::array<std::uint16_t, 5> kBuiltinRealtek{0x2852, 0x3548, 0x4852, 0x4853, 0x885C};
// Inclusive product ranges for vendor 0x0BDA; e.g. 0xB010 lies in 0xB001–0xB01F and is built-in,
// while 0xB851, which is in no range and not in the single-id list, is not.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 6> kBuiltinRealtekRanges{{{0xB001, 0xB01F},
                                                                                        {0xB820, 0xB82F},
                                                                                        {0xB85B, 0xB85F},
                                                                                        {0xC123, 0xC126},
                                                                                        {0xC820, 0xC82F},
                                                                                        {0xD720, 0xD72F}}};

}  // namespace

bool is_known_dongle_id(std::uint16_t vendor, std::uint16_t product) {
  return std::ranges::any_of(kKnownDongles, [&](const KnownVendor& known) {
    return known.vendor == vendor && std::ranges::find(known.products, product) != known.products.end();
  });
}

bool is_builtin_controller_id(std::uint16_t vendor, std::uint16_t product) {
  if (std::ranges::find(kBuiltinVendors, vendor) != kBuiltinVendors.end()) return true;
  // For other vendors only the vendor table decides; 0x0BDA products are checked against the
  // single ids, then the ranges.
  if (vendor != 0x0BDA) return false;
  if (std::ranges::find(kBuiltinRealtek, product) != kBuiltinRealtek.end()) return true;
  return std::ranges::any_of(kBuiltinRealtekRanges, [&](const auto& range) {
    return product >= range.first && product <= range.second;
  });
}

bool is_bluetooth_hci_device(const UsbDeviceEntry& device) {
  if (device.device_class == kHciTriple) return true;
  if (std::ranges::any_of(device.interfaces,
                          [](const UsbInterfaceTriple& i) { return i.triple == kHciTriple; }))
    return true;
  const std::uint8_t cls = device.device_class.class_code;
  // A class 00 or EF device whose interfaces are not listed cannot be recognised by any triple, so
  // only the known-id table can admit it.
  if ((cls == 0x00 || cls == 0xEF) && device.interfaces.empty())
    return is_known_dongle_id(device.vendor, device.product);
  return false;
}

bool is_rtk_dongle(std::uint16_t vendor, std::uint16_t product) {
  // Any non-zero product of vendor 0x0BDA counts, built-in or not.
  return vendor == 0x0BDA && product != 0;
}

std::string list_bt_dongles_json(const UsbDeviceList& devices) {
  JsonWriter out(JsonStyle::Compact);
  out.begin_array();
  for (const UsbDeviceEntry& device : devices.attached_devices()) {
    // All three tests must pass; a device in both the known and built-in tables is still left out.
    if (is_builtin_controller_id(device.vendor, device.product) || !is_bluetooth_hci_device(device) ||
        !is_known_dongle_id(device.vendor, device.product))
      continue;
    out.begin_object();
    out.entry_uint("vendor", device.vendor);
    out.entry_uint("product", device.product);
    out.entry_bool("is_rtk", is_rtk_dongle(device.vendor, device.product));
    // The label is filled with both ids as four hex digits.
    out.entry_string("label",
                     fill_message(ble_msg::kDongleLabel, {hex4(device.vendor), hex4(device.product)}));
    out.end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace zx
