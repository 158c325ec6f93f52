#pragma once

// The USB devices attached to the machine, as the system's device registry lists them: vendor, product
// and the class of each interface of the active configuration. Listing only: no device is opened. A
// failure to list counts as "nothing attached", so callers never see an error.

#include <cstdint>
#include <mutex>
#include <vector>

namespace zx {

inline constexpr std::uint16_t kUsbReceiverVendor = 0x0416;
inline constexpr std::uint16_t kUsbReceiverProduct = 0x0602;

struct UsbDeviceEntry {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::vector<std::uint8_t> interface_classes;  // in interface order; empty when unknown
  bool operator==(const UsbDeviceEntry&) const = default;
};

class UsbDeviceList {
 public:
  virtual ~UsbDeviceList() = default;
  virtual std::vector<UsbDeviceEntry> attached_devices() const = 0;
};

// True when some attached device is the built-in receiver 0416:0602.
bool usb_receiver_present(const UsbDeviceList& devices);

// The system's list through libusb-1.0. One context serves every call for the object's life: making a
// context starts libusb's event thread and scans the device directories, which a reader asking several
// times a second must not pay each time. A context that cannot be made is tried again on the next call;
// a failure gives an empty list. With ZENTRAVOX_SIM_USB_RECEIVER=1 (a test's stand-in hook) the built-in
// receiver is listed as attached.
class SystemUsbDeviceList final : public UsbDeviceList {
 public:
  SystemUsbDeviceList() = default;
  ~SystemUsbDeviceList() override;
  SystemUsbDeviceList(const SystemUsbDeviceList&) = delete;
  SystemUsbDeviceList& operator=(const SystemUsbDeviceList&) = delete;
  std::vector<UsbDeviceEntry> attached_devices() const override;

 private:
  mutable std::mutex mutex_;
  mutable void* context_ = nullptr;  // libusb_context, made on first use
};

// A list tests set and change while a reader runs; counts how often it was asked.
class UsbDeviceListTwin final : public UsbDeviceList {
 public:
  void set(std::vector<UsbDeviceEntry> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }
  // Plugs the receiver in (true) or pulls it out (false), leaving other devices alone.
  void set_receiver_attached(bool attached);
  std::vector<UsbDeviceEntry> attached_devices() const override {
    std::lock_guard lock(mutex_);
    ++queries_;
    return devices_;
  }
  std::size_t queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<UsbDeviceEntry> devices_;
  mutable std::size_t queries_ = 0;
};

}  // namespace zx
