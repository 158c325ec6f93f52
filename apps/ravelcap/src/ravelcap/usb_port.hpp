#pragma once

// The narrow seam between the collector and libusb-1.0: exactly the calls the collector makes, with the
// active configuration handed back as a small record of ours so that checking it is a pure function.
// `LibusbPort` is the real implementation; tests script a fake receiver behind the same interface.
// Results are libusb's own codes (0 or a positive count for success, a negative LIBUSB_ERROR_* value).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "usb_devices/usb_error_name.hpp"

namespace zx {

// libusb's error codes the collector names or branches on.
inline constexpr int kUsbSuccess = 0;
inline constexpr int kUsbErrorIo = -1;
inline constexpr int kUsbErrorNotFound = -5;
inline constexpr int kUsbErrorNoDevice = -4;
inline constexpr int kUsbErrorTimeout = -7;
inline constexpr int kUsbErrorPipe = -9;
inline constexpr int kUsbErrorOverflow = -8;
inline constexpr int kUsbErrorInterrupted = -10;
inline constexpr int kUsbErrorNoMem = -11;
inline constexpr int kUsbErrorNotSupported = -12;

// Completion states of an asynchronous transfer (libusb_transfer_status).
enum class TransferStatus : int {
  kCompleted = 0,
  kError = 1,
  kTimedOut = 2,
  kCancelled = 3,
  kStall = 4,
  kNoDevice = 5,
  kOverflow = 6,
};

// Endpoint transfer types (the low two bits of bmAttributes).
inline constexpr std::uint8_t kTransferBulk = 2;
inline constexpr std::uint8_t kTransferInterrupt = 3;

struct UsbEndpoint {
  std::uint8_t address = 0;  // bit 7 set: IN
  std::uint8_t attributes = 0;
  std::uint16_t max_packet_size = 0;

  bool is_in() const { return (address & 0x80) != 0; }
  std::uint8_t transfer_type() const { return attributes & 0x03; }
};

struct UsbAltSetting {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;
  std::uint8_t interface_class = 0;
  std::vector<std::uint8_t> extra;  // class-specific descriptors after the interface descriptor
  std::vector<UsbEndpoint> endpoints;
};

struct UsbInterface {
  std::vector<UsbAltSetting> alt_settings;
};

struct UsbConfiguration {
  std::vector<UsbInterface> interfaces;
};

// Called from inside `handle_events` when a submitted read completes; `user` is what was filled in.
using TransferCallback = void (*)(void* user);

class UsbPort {
 public:
  virtual ~UsbPort() = default;

  virtual int init() = 0;
  virtual void exit() = 0;
  // 0 when the device was found and opened, else LIBUSB_ERROR_NO_DEVICE.
  virtual int open(std::uint16_t vendor, std::uint16_t product) = 0;
  virtual void close() = 0;
  virtual std::expected<UsbConfiguration, int> active_configuration() = 0;
  virtual void free_configuration() = 0;

  virtual int detach_kernel_driver(int interface_number) = 0;
  virtual int attach_kernel_driver(int interface_number) = 0;
  virtual int claim_interface(int interface_number) = 0;
  virtual int release_interface(int interface_number) = 0;

  // Bytes transferred or an error.
  virtual int control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::span<std::uint8_t> data, unsigned timeout_ms) = 0;
  // Synchronous OUT transfer; `transferred` receives the byte count.
  virtual int bulk_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                            unsigned timeout_ms) = 0;
  virtual int interrupt_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                                 unsigned timeout_ms) = 0;

  // Asynchronous reads. A transfer is a small id handed out by `alloc_transfer` (negative: an error).
  virtual int alloc_transfer() = 0;
  // Fills the transfer for a read without time-out into `buffer` (which outlives the transfer).
  virtual void fill_read(int transfer, std::uint8_t endpoint, std::uint8_t transfer_type,
                         std::span<std::uint8_t> buffer, TransferCallback callback, void* user) = 0;
  virtual int submit_transfer(int transfer) = 0;
  virtual int cancel_transfer(int transfer) = 0;
  virtual void free_transfer(int transfer) = 0;
  virtual TransferStatus transfer_status(int transfer) const = 0;
  virtual int transfer_actual_length(int transfer) const = 0;

  virtual int handle_events(unsigned timeout_ms) = 0;
  virtual int clear_halt(std::uint8_t endpoint) = 0;
};

}  // namespace zx
