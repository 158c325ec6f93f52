// The backend's device scans forward to the HID device listing.
#include <gtest/gtest.h>

#include "hid_manager/sim_hid_manager.hpp"
#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

// Builds a simulated HID device with vendor 0x2222 and the given product id. The report descriptor
// is read as hex pairs every three characters, so "06 00" gives the bytes 0x06 and 0x00, and a
// final pair is read even without a trailing space.
SimHidDevice keypad(std::uint64_t id, std::int64_t product, std::string descriptor_pages_hex) {
  SimHidDevice device{HidDeviceRef{id}, {}};
  device.properties["VendorID"] = HidNumber{std::int64_t{0x2222}};
  device.properties["ProductID"] = HidNumber{product};
  device.properties["Transport"] = std::string("USB");
  device.properties["PrimaryUsagePage"] = HidNumber{std::int64_t{12}};
  device.properties["Product"] = std::string("Pad");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < descriptor_pages_hex.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(descriptor_pages_hex.substr(i, 2), nullptr, 16)));
  }
  device.properties["ReportDescriptor"] = HidData{bytes};
  return device;
}

TEST_F(MacBackendTest, DeviceScansReadTheHidManagerAndTheUsbList) {
  EXPECT_TRUE(backend->scan_input_devices().empty());  // no HID port: nothing found

  auto hid = std::make_shared<SimHidSystem>(clock);
  auto usb = std::make_shared<UsbDeviceListTwin>();
  hid->apply(SimHidAttach{keypad(1, 1, "06 00 FF 09 01 A1 01 75 08 95 01 09 01 81 02 C0 ")});
  usb->set_receiver_attached(true);
  MacBackendParts parts;
  parts.events = events;
  parts.accessibility = accessibility;
  parts.workspace = workspace;
  parts.audio = audio;
  parts.hid = hid;
  parts.usb = usb;
  parts.clock = &clock;
  parts.keys = &keys;
  parts.clicks = &clicks;
  parts.scroll_direction = &scroll_direction;
  // This backend gets a HID system and a USB list. The fixture's backend has neither, which is why
  // the first scan above finds nothing.
  const MacBackend scanning(std::move(parts));

  const auto devices = scanning.scan_input_devices();
  // The keypad's id is its vendor and product as four hex digits each: 0x2222 and 1 give
  // usb:2222:0001. The other entry comes from the receiver the USB list reports as attached.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].id, "usb:0416:0602");
  EXPECT_EQ(devices[1].id, "usb:2222:0001");
  const auto dumps = scanning.dump_hid_report_descriptors();
  ASSERT_EQ(dumps.size(), 1u);
  // Only the HID device is dumped, and its usage pages hold just 0xFF00.
  EXPECT_EQ(dumps[0].pages, std::vector<std::uint32_t>{0xFF00});
  EXPECT_FALSE(dumps[0].listed);
}

}  // namespace
}  // namespace zx::testing
