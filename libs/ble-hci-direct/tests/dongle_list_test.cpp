/*
 * Checks which USB devices count as Bluetooth HCI controllers or external dongles, and how the
 * dongle list is rendered as JSON. It uses devices built on a UsbDeviceListTwin and on plain
 * entries.
 */
#include <gtest/gtest.h>

#include "dongle/dongle_choice.hpp"
#include "usb_devices/usb_device_list.hpp"

namespace zx {
namespace {

// Builds an entry with the given device class and interfaces, replacing what usb_device_entry
// filled in.
UsbDeviceEntry device(std::uint16_t vendor, std::uint16_t product, UsbClassTriple cls,
                      std::vector<UsbInterfaceTriple> interfaces = {}) {
  UsbDeviceEntry entry = usb_device_entry(vendor, product, {});
  entry.device_class = cls;
  entry.interfaces = std::move(interfaces);
  return entry;
}

constexpr UsbClassTriple kHci{0xE0, 0x01, 0x01};

// Of five devices, only 0BDA:8771 and the composite 2B89:8771 with an HCI interface are listed, in
// listing order. Vendor and product appear in decimal (0x0BDA = 3034, 0x8771 = 34673, 0x2B89 =
// 11145).
TEST(DongleList, ListsOnlyKnownExternalDonglesInListingOrder) {
  UsbDeviceListTwin usb;
  usb.set({device(0x0BDA, 0x8771, kHci), device(0x05AC, 0x8290, kHci), device(0x1234, 0x5678, kHci),
           device(0x2B89, 0x8771, {0xEF, 0x02, 0x01}, {{0, {0x01, 0x01, 0x00}}, {1, kHci}}),
           usb_device_entry(0x0416, 0x0602, {3})});
  EXPECT_EQ(list_bt_dongles_json(usb),
            R"j([{"vendor":3034,"product":34673,"is_rtk":true,"label":"USB 蓝牙棒 (0BDA:8771)"},)j"
            R"j({"vendor":11145,"product":34673,"is_rtk":false,"label":"USB 蓝牙棒 (2B89:8771)"}])j");
  usb.set({});
  EXPECT_EQ(list_bt_dongles_json(usb), "[]");
}

// An interface triple E0/01/02 is not HCI. 0BDA:8761 counts with device class 0 but not with class
// FF.
TEST(DongleChoice, HciDevicesAreKnownByTheirClassTheirInterfacesOrTheTable) {
  EXPECT_TRUE(is_bluetooth_hci_device(device(0x1111, 0x2222, kHci)));
  EXPECT_TRUE(is_bluetooth_hci_device(device(0x1111, 0x2222, {0xEF, 2, 1}, {{2, kHci}})));
  EXPECT_FALSE(is_bluetooth_hci_device(device(0x1111, 0x2222, {0xEF, 2, 1}, {{2, {0xE0, 0x01, 0x02}}})));
  EXPECT_TRUE(is_bluetooth_hci_device(device(0x0BDA, 0x8761, {0x00, 0, 0})));
  EXPECT_FALSE(is_bluetooth_hci_device(device(0x0BDA, 0x8761, {0xFF, 0, 0})));
  EXPECT_FALSE(is_bluetooth_hci_device(device(0x1111, 0x2222, {0x00, 0, 0})));
  EXPECT_TRUE(is_builtin_controller_id(0x0BDA, 0xB00A));
  EXPECT_TRUE(is_builtin_controller_id(0x8087, 0x0026));
  EXPECT_FALSE(is_builtin_controller_id(0x0BDA, 0x8771));
  EXPECT_TRUE(is_known_dongle_id(0x33FA, 0x0001));
  EXPECT_FALSE(is_known_dongle_id(0x33FA, 0x0002));
}

}  // namespace
}  // namespace zx
