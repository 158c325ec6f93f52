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

// Class, subclass and protocol of a device or an interface.
struct UsbClassTriple {
  std::uint8_t class_code = 0;
  std::uint8_t subclass = 0;
  std::uint8_t protocol = 0;
  bool operator==(const UsbClassTriple&) const = default;
};

// One interface of the active configuration (its first alternate setting).
struct UsbInterfaceTriple {
  std::uint8_t number = 0;
  UsbClassTriple triple;
  bool operator==(const UsbInterfaceTriple&) const = default;
};

// Where a device sits while it stays plugged in; a re-plugged device gets a new address.
struct UsbRegistryId {
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  bool operator==(const UsbRegistryId&) const = default;
  auto operator<=>(const UsbRegistryId&) const = default;
};

struct UsbDeviceEntry {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::vector<std::uint8_t> interface_classes;  // in interface order; empty when unknown
  UsbClassTriple device_class;
  std::vector<UsbInterfaceTriple> interfaces;  // same order; empty when unknown
  UsbRegistryId registry_id;
  bool operator==(const UsbDeviceEntry&) const = default;
};

// An entry known only by ids and interface classes (stand-ins and tests).
inline UsbDeviceEntry usb_device_entry(std::uint16_t vendor, std::uint16_t product,
                                       std::vector<std::uint8_t> interface_classes) {
  UsbDeviceEntry entry;
  entry.vendor = vendor;
  entry.product = product;
  entry.interface_classes = std::move(interface_classes);
  return entry;
}

class UsbDeviceList {
 public:
  virtual ~UsbDeviceList() = default;
  virtual std::vector<UsbDeviceEntry> attached_devices() const = 0;
};

// The listing's facts of one libusb_device (passed as void* to keep libusb out of this header); the
// system listing and LibusbUsbHost share it.
UsbDeviceEntry describe_libusb_device(void* libusb_device_ptr);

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
