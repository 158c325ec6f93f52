#pragma once

#include <memory>

#include "usb_devices/usb_host.hpp"

namespace zx {

// The USB host access layer on libusb-1.0. Transfers are asynchronous; testing one runs libusb's event
// handling without waiting. A transfer dropped before completion is cancelled; its memory (and the device
// handle) stays until libusb gives it back, however late (`libusb_transfer.hpp`). One libusb context lives
// as long as the host and every device opened through it.
class LibusbUsbHost final : public UsbHost {
 public:
  LibusbUsbHost();
  ~LibusbUsbHost() override;
  LibusbUsbHost(const LibusbUsbHost&) = delete;
  LibusbUsbHost& operator=(const LibusbUsbHost&) = delete;

  std::expected<std::vector<UsbDeviceEntry>, UsbError> list_devices() override;
  std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> open(const UsbRegistryId& id) override;

  struct Context;

 private:
  std::shared_ptr<Context> context_;
};

}  // namespace zx
