#pragma once

// The HID devices macOS knows, read through the HID manager: which attached devices can be remotes, which
// remotes are detected (USB devices macOS does not drive yet included), and which HID interfaces carry no
// keys the system can use, with their report-descriptor summaries. Also the typed property readers the
// HID manager reader shares. Each call makes its own manager, never opens it and keeps no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_records.hpp"
#include "hid_manager/hid_manager.hpp"
#include "usb_devices/usb_device_list.hpp"

namespace zx {

inline constexpr std::uint16_t kAppleVendor = 0x05AC;
inline constexpr std::string_view kReceiverVoiceProtocol = "usb-0416-0602";

// The ten property keys, in the order the system's headers list them.
struct HidPropertyKeys {
  std::string vendor_id = "VendorID";
  std::string product_id = "ProductID";
  std::string vendor_id_source = "VendorIDSource";
  std::string serial_number = "SerialNumber";
  std::string device_address = "DeviceAddress";
  std::string transport = "Transport";
  std::string product = "Product";
  std::string built_in = "Built-In";
  std::string primary_usage_page = "PrimaryUsagePage";
  std::string primary_usage = "PrimaryUsage";
};
HidPropertyKeys hid_property_keys();

// True for a true boolean or a number readable as a non-zero 32-bit value; false otherwise (absent too).
bool hid_bool_property(HidSystem& hid, HidDeviceRef device, std::string_view key);
// A number readable as a 32-bit value that is not negative; nothing otherwise.
std::optional<std::int32_t> hid_int_property(HidSystem& hid, HidDeviceRef device, std::string_view key);
// A string of at most 511 UTF-8 bytes, cut at its first NUL and trimmed; nothing when empty or longer.
std::optional<std::string> hid_string_property(HidSystem& hid, HidDeviceRef device, std::string_view key);
// "USB" for the transport "usb", "蓝牙" for any of at least 9 bytes beginning "bluetooth" (ASCII case
// ignored, white space trimmed); nothing otherwise.
std::optional<std::string> hid_transport_label(const std::optional<std::string>& transport);
// Vendor or product: 0 when absent or above 0xFFFF.
std::uint16_t hid_id_property(HidSystem& hid, HidDeviceRef device, std::string_view key);

// Attached keyboard-like devices on USB or Bluetooth (and the receiver), one per (transport, vendor,
// product), in that order.
std::vector<HidDeviceInfo> list_hid_devices(HidSystem& hid);

// The HID list plus every attached USB device with a HID interface (or the receiver, 0416:0602) that the
// HID list does not hold yet.
std::vector<HidDeviceInfo> scan_input_devices(HidSystem& hid, const UsbDeviceList& usb);

// One entry per device with HID interfaces lacking keyboard and consumer input, in (transport, vendor,
// product) order.
std::vector<HidDescriptorDump> dump_hid_report_descriptors(HidSystem& hid);

}  // namespace zx
