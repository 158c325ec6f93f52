#pragma once

// One asynchronous libusb transfer behind `UsbTransfer`, and the few libusb calls its life goes through.
// The host's device handle makes those calls on libusb; a test's double plays a device that is slow to
// complete or never gives a cancelled transfer back.

#include <libusb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

#include "usb_devices/usb_host.hpp"

namespace zx {

class LibusbEvents {
 public:
  virtual ~LibusbEvents() = default;
  virtual int submit(libusb_transfer* transfer) = 0;
  virtual int cancel(libusb_transfer* transfer) = 0;
  // Runs the completions that are due, waiting at most `wait` for one.
  virtual void handle_events(std::chrono::microseconds wait) = 0;
};

// libusb's error code as the USB layer reports it.
UsbError libusb_failure(int code);

// Describes the transfer over the buffer it is given (one of libusb's fill functions).
using LibusbFill = std::function<void(libusb_transfer& transfer, std::span<std::uint8_t> buffer)>;

// Allocates a transfer with a buffer of `buffer_size` bytes, lets `fill` describe it and submits it.
// Dropping the result before the transfer completed cancels it.
std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_libusb_transfer(
    std::shared_ptr<LibusbEvents> events, std::size_t buffer_size, const LibusbFill& fill);

}  // namespace zx
