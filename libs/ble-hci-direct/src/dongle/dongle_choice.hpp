#pragma once

// Which USB devices are Bluetooth HCI controllers and which of them the host may take: only known
// external dongles, never a built-in controller.

#include <cstdint>
#include <string>

#include "usb_devices/usb_device_list.hpp"

namespace zx {

bool is_known_dongle_id(std::uint16_t vendor, std::uint16_t product);
bool is_builtin_controller_id(std::uint16_t vendor, std::uint16_t product);
// Device triple E0/01/01; else an interface with it; else a class 00/EF device without interfaces that
// is a known dongle.
bool is_bluetooth_hci_device(const UsbDeviceEntry& device);
// A Realtek controller, which needs the firmware download.
bool is_rtk_dongle(std::uint16_t vendor, std::uint16_t product);

// The dongles the host could take, as the compact JSON array the front end shows; "[]" without any.
std::string list_bt_dongles_json(const UsbDeviceList& devices);

}  // namespace zx
