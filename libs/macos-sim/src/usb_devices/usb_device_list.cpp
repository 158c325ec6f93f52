/*
 * Lists attached USB devices through libusb and reduces each to a `UsbDeviceEntry` of ids, classes
 * and bus/address. `SystemUsbDeviceList` keeps one libusb context, created on first use under its
 * mutex, and adds the receiver first when the test hook says so. `UsbDeviceListTwin` edits its
 * scripted list under its own lock.
 */
#include "usb_devices/usb_device_list.hpp"

#include <libusb.h>

#include <algorithm>

#include "test_hooks/sim_test_hooks.hpp"

namespace zx {

bool usb_receiver_present(const UsbDeviceList& devices) {
  const auto list = devices.attached_devices();
  // True when any entry matches both the receiver's vendor and its product.
  return std::ranges::any_of(list, [](const UsbDeviceEntry& entry) {
    return entry.vendor == kUsbReceiverVendor && entry.product == kUsbReceiverProduct;
  });
}

namespace {}  // namespace

UsbDeviceEntry describe_libusb_device(void* libusb_device_ptr) {
  auto* device = static_cast<libusb_device*>(libusb_device_ptr);
  UsbDeviceEntry entry;
  libusb_device_descriptor descriptor{};
  // If the device descriptor cannot be read, an all-zero entry is returned.
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return entry;
  entry.vendor = descriptor.idVendor;
  entry.product = descriptor.idProduct;
  entry.device_class = {descriptor.bDeviceClass, descriptor.bDeviceSubClass, descriptor.bDeviceProtocol};
  entry.registry_id = {libusb_get_bus_number(device), libusb_get_device_address(device)};
  libusb_config_descriptor* config = nullptr;
  // An unconfigured device keeps empty interface lists but still has its ids.
  if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) return entry;
  for (std::uint8_t i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    // Interfaces without settings are skipped in both lists, so `interface_classes` and
    // `interfaces` keep the same length and order.
    if (interface.num_altsetting <= 0) continue;
    const libusb_interface_descriptor& alt = interface.altsetting[0];
    entry.interface_classes.push_back(alt.bInterfaceClass);
    entry.interfaces.push_back(
        {alt.bInterfaceNumber, {alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol}});
  }
  libusb_free_config_descriptor(config);
  return entry;
}

SystemUsbDeviceList::~SystemUsbDeviceList() {
  if (context_ != nullptr) libusb_exit(static_cast<libusb_context*>(context_));
}

std::vector<UsbDeviceEntry> SystemUsbDeviceList::attached_devices() const {
  std::vector<UsbDeviceEntry> entries;
  // Added before the lock and before libusb is tried, so the hook's receiver is listed even when
  // the context cannot be made.
  if (sim_usb_receiver_attached())
    entries.push_back(usb_device_entry(kUsbReceiverVendor, kUsbReceiverProduct, {3, 3, 3, 3, 3}));
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) {
    libusb_context* made = nullptr;
    // `context_` stays null, so the next call tries again.
    if (libusb_init(&made) != 0) return entries;
    context_ = made;
  }
  auto* context = static_cast<libusb_context*>(context_);
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(context, &devices);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    // Devices whose descriptor cannot be read are left out, rather than listed as all-zero
    // entries.
    if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
    entries.push_back(describe_libusb_device(devices[i]));
  }
  // A negative count means no list was handed out, so there is nothing to free.
  if (count >= 0) libusb_free_device_list(devices, 1);
  return entries;
}

void UsbDeviceListTwin::set_receiver_attached(bool attached) {
  std::lock_guard lock(mutex_);
  // Removes every receiver entry first, so repeated `true` calls leave exactly one copy.
  std::erase_if(devices_, [](const UsbDeviceEntry& entry) {
    return entry.vendor == kUsbReceiverVendor && entry.product == kUsbReceiverProduct;
  });
  if (attached)
    devices_.push_back(usb_device_entry(kUsbReceiverVendor, kUsbReceiverProduct, {3, 3, 3, 3, 3}));
}

}  // namespace zx
