#include "usb_devices/usb_device_list.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(UsbDeviceList, PresenceIsAnEntryOfTheReceiverOnly) {
  UsbDeviceListTwin twin;
  EXPECT_FALSE(usb_receiver_present(twin));
  twin.set({usb_device_entry(0x0416, 0x0603, {3}), usb_device_entry(0x9645, 0x0602, {3})});
  EXPECT_FALSE(usb_receiver_present(twin));
  twin.set_receiver_attached(true);
  EXPECT_TRUE(usb_receiver_present(twin));
  twin.set_receiver_attached(false);
  EXPECT_FALSE(usb_receiver_present(twin));
  EXPECT_EQ(twin.attached_devices().size(), 2u);  // the other devices stay
  EXPECT_EQ(twin.queries(), 5u);
}

TEST(UsbDeviceList, SystemListingNeverFails) {
  // Whatever this machine has (often no USB bus at all in a container): a list, never a crash.
  SystemUsbDeviceList system;
  const auto devices = system.attached_devices();
  for (const auto& device : devices) EXPECT_LE(device.interface_classes.size(), 32u);
}

}  // namespace
}  // namespace zx
