#pragma once

// The USB host access layer a program uses to drive a device itself: list, open, select a configuration,
// claim an interface and move transfers that are tested for completion without blocking. `LibusbUsbHost`
// is the real one (libusb-1.0, asynchronous transfers); `UsbHostTwin` the in-memory one tests script.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb_devices/usb_device_list.hpp"
#include "usb_devices/usb_error_name.hpp"

namespace zx {

// How a transfer failed, as the USB layer reports it.
enum class UsbTransferError : std::uint8_t { Cancelled, Stall, Disconnected, Fault, Other };

// "transfer was cancelled", "endpoint STALL condition", "device disconnected",
// "hardware fault or protocol violation", "unknown error".
std::string_view usb_transfer_error_text(UsbTransferError error);

using UsbTransferResult = std::expected<std::vector<std::uint8_t>, UsbTransferError>;

// One submitted transfer. Dropping it before it completed cancels it.
class UsbTransfer {
 public:
  virtual ~UsbTransfer() = default;
  // Never blocks: true once the transfer has completed (successfully or not).
  virtual bool test() = 0;
  // The completion; only after `test` gave true. OUT transfers give no bytes.
  virtual UsbTransferResult result() = 0;
};

// Endpoint attributes bits 0-1.
inline constexpr std::uint8_t kUsbEndpointBulk = 2;
inline constexpr std::uint8_t kUsbEndpointInterrupt = 3;

struct UsbEndpointInfo {
  std::uint8_t address = 0;  // bit 7: IN
  std::uint8_t attributes = 0;
  bool operator==(const UsbEndpointInfo&) const = default;
};

struct UsbAltSettingInfo {
  std::uint8_t interface_number = 0;
  std::uint8_t alternate_setting = 0;
  UsbClassTriple triple;
  std::vector<UsbEndpointInfo> endpoints;
  bool operator==(const UsbAltSettingInfo&) const = default;
};

struct UsbInterfaceInfo {
  std::vector<UsbAltSettingInfo> alt_settings;
  bool operator==(const UsbInterfaceInfo&) const = default;
};

struct UsbConfigInfo {
  std::uint8_t value = 1;  // bConfigurationValue
  std::vector<UsbInterfaceInfo> interfaces;
  bool operator==(const UsbConfigInfo&) const = default;
};

// A failed call with the system's text; `not_found` when the system does not (yet) know the thing asked.
struct UsbError {
  std::string text;
  bool not_found = false;
};

enum class UsbRecipient : std::uint8_t { Device, Interface };

// A claimed interface, shared by the threads that move its transfers; dropping the last owner releases
// it. Transfers on different endpoints may run at once.
class UsbClaimedInterface {
 public:
  virtual ~UsbClaimedInterface() = default;
  virtual std::uint8_t number() const = 0;
  // The interface's alternate settings with their endpoints.
  virtual std::vector<UsbAltSettingInfo> alt_settings() const = 0;
  // A class control OUT transfer (request type 0x20 | recipient) with `data`.
  virtual std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_control_out(
      UsbRecipient recipient, std::uint8_t request, std::uint16_t value, std::uint16_t index,
      std::span<const std::uint8_t> data) = 0;
  virtual std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_interrupt_in(std::uint8_t endpoint,
                                                                                    std::size_t capacity) = 0;
  virtual std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_bulk_in(std::uint8_t endpoint,
                                                                               std::size_t capacity) = 0;
  virtual std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_bulk_out(
      std::uint8_t endpoint, std::span<const std::uint8_t> data) = 0;
};

// An opened device.
class UsbOpenDevice {
 public:
  virtual ~UsbOpenDevice() = default;
  virtual std::expected<std::vector<UsbConfigInfo>, UsbError> configurations() = 0;
  // The active configuration; nothing when the device is unconfigured.
  virtual std::optional<UsbConfigInfo> active_configuration() = 0;
  virtual std::expected<void, UsbError> select_configuration(std::uint8_t value) = 0;
  virtual std::expected<std::shared_ptr<UsbClaimedInterface>, UsbError> claim_interface(
      std::uint8_t number) = 0;
};

class UsbHost {
 public:
  virtual ~UsbHost() = default;
  virtual std::expected<std::vector<UsbDeviceEntry>, UsbError> list_devices() = 0;
  virtual std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> open(const UsbRegistryId& id) = 0;
};

}  // namespace zx
