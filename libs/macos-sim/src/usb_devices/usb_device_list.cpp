#include "usb_devices/usb_device_list.hpp"

#include <libusb.h>

#include <algorithm>

#include "test_hooks/sim_test_hooks.hpp"

namespace zx {

bool usb_receiver_present(const UsbDeviceList& devices) {
  const auto list = devices.attached_devices();
  return std::ranges::any_of(list, [](const UsbDeviceEntry& entry) {
    return entry.vendor == kUsbReceiverVendor && entry.product == kUsbReceiverProduct;
  });
}

namespace {

std::vector<std::uint8_t> interface_classes(libusb_device* device) {
  std::vector<std::uint8_t> classes;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) return classes;
  for (std::uint8_t i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    if (interface.num_altsetting > 0) classes.push_back(interface.altsetting[0].bInterfaceClass);
  }
  libusb_free_config_descriptor(config);
  return classes;
}

}  // namespace

SystemUsbDeviceList::~SystemUsbDeviceList() {
  if (context_ != nullptr) libusb_exit(static_cast<libusb_context*>(context_));
}

std::vector<UsbDeviceEntry> SystemUsbDeviceList::attached_devices() const {
  std::vector<UsbDeviceEntry> entries;
  if (sim_usb_receiver_attached())
    entries.push_back({kUsbReceiverVendor, kUsbReceiverProduct, {3, 3, 3, 3, 3}});
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) {
    libusb_context* made = nullptr;
    if (libusb_init(&made) != 0) return entries;
    context_ = made;
  }
  auto* context = static_cast<libusb_context*>(context_);
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(context, &devices);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(devices[i], &descriptor) != 0) continue;
    entries.push_back({descriptor.idVendor, descriptor.idProduct, interface_classes(devices[i])});
  }
  if (count >= 0) libusb_free_device_list(devices, 1);
  return entries;
}

void UsbDeviceListTwin::set_receiver_attached(bool attached) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [](const UsbDeviceEntry& entry) {
    return entry.vendor == kUsbReceiverVendor && entry.product == kUsbReceiverProduct;
  });
  if (attached) devices_.push_back({kUsbReceiverVendor, kUsbReceiverProduct, {3, 3, 3, 3, 3}});
}

}  // namespace zx
