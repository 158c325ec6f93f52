/*
 * Tests device listing, USB scanning and report-descriptor dumps against a simulated HID system
 * loaded from a JSON fixture. list_hid_devices reads the fixture's devices, and scan_input_devices
 * merges in a separate USB device list twin. The expected vectors pin down both which devices
 * appear and their order. A single hand-built device then exercises the typed property readers and
 * the transport label mapper.
 */
#include "sources/hid_device_listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hid_manager/sim_hid_manager.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

// Paths are built from the compile-time test directory, so the tests do not depend on the working
// directory.
const std::filesystem::path kFixtures = std::filesystem::path(ZX_TEST_DIR) / ".." / "fixtures" / "sources";

// Sets only the five basic fields and leaves every other field at its default, so equality fails
// if listing fills in anything more than the expected entry does.
HidDeviceInfo info(std::string id, std::string name, std::string transport, std::uint16_t vendor,
                   std::uint16_t product) {
  HidDeviceInfo out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.transport = std::move(transport);
  out.vendor = vendor;
  out.product = product;
  return out;
}

// The receiver differs from a plain USB entry only by its voice protocol id and the
// exclusive-ready flag; both listing and scanning expect it at index 1.
HidDeviceInfo receiver() {
  HidDeviceInfo out = info("usb:0416:0602", "专用 USB 接收器 (0416:0602)", "USB", 0x0416, 0x0602);
  out.voice_protocol = "usb-0416-0602";
  out.exclusive_ready = true;
  return out;
}

class HidDeviceListing : public ::testing::Test {
 protected:
  // A failed fixture load aborts SetUp, so no test runs against an empty system.
  void SetUp() override { ASSERT_TRUE(hid_.load_fixture(kFixtures / "hid_devices.json").has_value()); }
  testing::FakeClock clock_;
  SimHidSystem hid_{clock_};
};

// Devices without a usable name get "USB 遥控器 (vvvv:pppp)", with the ids as four upper-case hex
// digits. The Bluetooth entry keeps the fixture's vendor_id_source of 2.
TEST_F(HidDeviceListing, ListsKeyboardLikeRemotesOncePerTransportAndIds) {
  HidDeviceInfo tv = info("bt:18d1:9450", "TV Remote", "蓝牙", 0x18D1, 0x9450);
  tv.vendor_id_source = 2;
  const std::vector<HidDeviceInfo> expected{
      info("usb:0000:0005", "USB 遥控器 (0000:0005)", "USB", 0x0000,
           0x0005),  // vendor above 0xFFFF counts as 0
      receiver(),
      info("usb:1237:0006", "USB 遥控器 (1237:0006)", "USB", 0x1237, 0x0006),  // name empty before its NUL
      info("usb:1238:0007", "USB 遥控器 (1238:0007)", "USB", 0x1238, 0x0007),
      info("usb:2222:0010", "Combo Remote", "USB", 0x2222, 0x0010),
      tv,
  };
  EXPECT_EQ(list_hid_devices(hid_), expected);
  // Listing must release its manager and must never open a device.
  EXPECT_EQ(hid_.managers_alive(), 0);
  EXPECT_EQ(hid_.opens(), 0);
}

// 3333:4444 is added because one of its interface classes is 3. 5555:6666 has only class 8 and is
// skipped. 2222:0010 and 0416:0602 are already listed, so they are not duplicated. The six listed
// entries plus one addition give 7, and the addition lands at index 5, ahead of the Bluetooth
// entry.
TEST_F(HidDeviceListing, ScanAddsUsbDevicesWithAHidInterfaceThatTheHidListLacks) {
  UsbDeviceListTwin usb;
  usb.set({usb_device_entry(0x2222, 0x0010, {3}), usb_device_entry(0x3333, 0x4444, {255, 3}),
           usb_device_entry(0x0416, 0x0602, {255}), usb_device_entry(0x5555, 0x6666, {8})});
  const auto scanned = scan_input_devices(hid_, usb);
  ASSERT_EQ(scanned.size(), 7u);
  EXPECT_EQ(scanned[4].name, "Combo Remote");
  EXPECT_EQ(scanned[5], info("usb:3333:4444", "USB 遥控器 (3333:4444)", "USB", 0x3333, 0x4444));
  EXPECT_EQ(scanned[1], receiver());
  // An empty USB list makes the scan equal the plain HID listing.
  usb.set({});  // the USB listing failed
  EXPECT_EQ(scan_input_devices(hid_, usb), list_hid_devices(hid_));

  // With no HID devices at all, an attached receiver alone still yields the receiver entry.
  testing::FakeClock clock;
  SimHidSystem empty(clock);
  usb.set_receiver_attached(true);
  EXPECT_EQ(scan_input_devices(empty, usb), std::vector<HidDeviceInfo>{receiver()});
}

TEST_F(HidDeviceListing, DumpKeepsInterfacesWithoutKeyboardOrConsumerInput) {
  // Only interfaces without keyboard or consumer input are kept, here the vendor-page combo
  // interface and the Bluetooth mouse, in fixture order.
  HidDescriptorDump combo{"Combo Vendor", "USB", 0x2222, 0x0010, {{0xFF00, 1}}, {0xFF00}, true, false};
  HidDescriptorDump mouse{"BT Mouse", "蓝牙", 0x1235, 0x0002, {{1, 2}}, {1, 9}, false, false};
  EXPECT_EQ(dump_hid_report_descriptors(hid_), (std::vector<HidDescriptorDump>{combo, mouse}));
}

// Both failures, copying the device set and creating the manager, produce an empty result instead
// of an error.
TEST_F(HidDeviceListing, NothingWhenTheManagerOrItsDevicesCannotBeHad) {
  hid_.set_copy_devices_fails(true);
  EXPECT_TRUE(list_hid_devices(hid_).empty());
  EXPECT_TRUE(dump_hid_report_descriptors(hid_).empty());
  hid_.set_copy_devices_fails(false);
  hid_.set_create_fails(true);
  EXPECT_TRUE(list_hid_devices(hid_).empty());
}

TEST(HidProperties, TypedReadersRefuseWhatDoesNotFit) {
  testing::FakeClock clock;
  SimHidSystem hid(clock);
  SimHidDevice device{HidDeviceRef{1}, {}};
  device.properties["n"] = HidNumber{std::int64_t{-1}};
  device.properties["big"] = HidNumber{std::int64_t{1} << 40};
  device.properties["half"] = HidNumber{1.5};
  device.properties["t"] = true;
  device.properties["s"] = std::string(511, 'a');
  device.properties["long"] = std::string(512, 'a');
  device.properties["blank"] = std::string(" \t ");
  device.properties["data"] = HidData{{1}};
  hid.apply(SimHidAttach{device});
  const HidDeviceRef ref{1};
  // The int reader refuses negatives, 1<<40, fractions and booleans.
  EXPECT_EQ(hid_int_property(hid, ref, "n"), std::nullopt);
  EXPECT_EQ(hid_int_property(hid, ref, "big"), std::nullopt);
  EXPECT_EQ(hid_int_property(hid, ref, "half"), std::nullopt);
  EXPECT_EQ(hid_int_property(hid, ref, "t"), std::nullopt);
  // The bool reader accepts true and non-zero numbers, yet the test expects false for the
  // out-of-range number and for a missing key.
  EXPECT_TRUE(hid_bool_property(hid, ref, "t"));
  EXPECT_TRUE(hid_bool_property(hid, ref, "n"));  // a non-zero number
  EXPECT_FALSE(hid_bool_property(hid, ref, "big"));
  EXPECT_FALSE(hid_bool_property(hid, ref, "missing"));
  // The string limit sits between 511 (accepted) and 512 (refused). Whitespace-only text and data
  // values are refused.
  EXPECT_EQ(hid_string_property(hid, ref, "s"), std::string(511, 'a'));
  EXPECT_EQ(hid_string_property(hid, ref, "long"), std::nullopt);
  EXPECT_EQ(hid_string_property(hid, ref, "blank"), std::nullopt);
  EXPECT_EQ(hid_string_property(hid, ref, "data"), std::nullopt);
  // Labels are trimmed and matched without regard to case. "BluetoothLowEnergy" maps to the
  // Bluetooth label, while truncated or suffixed names give nullopt.
  EXPECT_EQ(hid_transport_label(" USB "), "USB");
  EXPECT_EQ(hid_transport_label("BluetoothLowEnergy"), "蓝牙");
  EXPECT_EQ(hid_transport_label("bluetooth"), "蓝牙");
  EXPECT_EQ(hid_transport_label("Bluetoot"), std::nullopt);
  EXPECT_EQ(hid_transport_label("usb2"), std::nullopt);
  EXPECT_EQ(hid_transport_label(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zx
