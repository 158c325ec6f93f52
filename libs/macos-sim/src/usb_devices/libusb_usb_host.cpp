/*
 * Drives real USB devices through libusb-1.0 behind the host interfaces: `LibusbUsbHost` lists and
 * opens devices, `LibusbOpenDevice` reads descriptors, selects a configuration and claims
 * interfaces, and `LibusbClaimedInterface` submits transfers through `submit_libusb_transfer`. A
 * `DeviceHandle` is shared by the open device, each claimed interface and each transfer, and it in
 * turn shares the host's libusb context. Because of that chain, the context is exited only after
 * every handle is closed, and each handle is closed only after every interface and transfer using
 * it has gone. Descriptors are copied into plain structs at once, so no libusb memory escapes.
 */
#include "usb_devices/libusb_usb_host.hpp"

#include <libusb.h>

#include <algorithm>
#include <chrono>

#include "usb_devices/libusb_transfer.hpp"

namespace zx {

std::string_view usb_transfer_error_text(UsbTransferError error) {
  // Each named failure has its own text; `Other` breaks out to the shared fallback below.
  switch (error) {
    case UsbTransferError::Cancelled:
      return "transfer was cancelled";
    case UsbTransferError::Stall:
      return "endpoint STALL condition";
    case UsbTransferError::Disconnected:
      return "device disconnected";
    case UsbTransferError::Fault:
      return "hardware fault or protocol violation";
    case UsbTransferError::Other:
      break;
  }
  // Also reached by any value outside the enum's named members.
  return "unknown error";
}

// A libusb context made on construction, shared by the host and every `DeviceHandle`.
struct LibusbUsbHost::Context {
  libusb_context* ctx = nullptr;
  // The result of `libusb_init`, kept rather than thrown; `list_devices` and `open` report it on
  // each call.
  int init_error = 0;
  Context() { init_error = libusb_init(&ctx); }
  ~Context() {
    // Skipped when `libusb_init` left no context, so a failed init is never exited.
    if (ctx != nullptr) libusb_exit(ctx);
  }
};

namespace {

// The device handle, shared by the open device, every interface claimed on it and every transfer on it.
struct DeviceHandle final : public LibusbEvents {
  std::shared_ptr<LibusbUsbHost::Context> context;
  libusb_device_handle* handle = nullptr;
  // The destructor body closes the handle before the `context` member is released, so
  // `libusb_exit` can only follow the close.
  ~DeviceHandle() override {
    if (handle != nullptr) libusb_close(handle);
  }
  int submit(libusb_transfer* transfer) override { return libusb_submit_transfer(transfer); }
  int cancel(libusb_transfer* transfer) override { return libusb_cancel_transfer(transfer); }
  void handle_events(std::chrono::microseconds wait) override {
    // Splits microseconds into seconds and the remainder, e.g. 1,500,000 us becomes {1 s, 500,000
    // us}.
    timeval slice{static_cast<time_t>(wait.count() / 1'000'000),
                  static_cast<suseconds_t>(wait.count() % 1'000'000)};
    // Waits on the whole context, so completions of other handles on the same context run here
    // too.
    libusb_handle_events_timeout_completed(context->ctx, &slice, nullptr);
  }
};

using TransferOrError = std::expected<std::unique_ptr<UsbTransfer>, UsbError>;

// Copies every interface with all of its alternate settings and their endpoints. For example, an
// interface with two alternate settings of one endpoint each becomes one `UsbInterfaceInfo`
// holding two settings.
UsbConfigInfo describe_config(const libusb_config_descriptor& config) {
  UsbConfigInfo info;
  info.value = config.bConfigurationValue;
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    UsbInterfaceInfo interface;
    for (int a = 0; a < config.interface[i].num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = config.interface[i].altsetting[a];
      UsbAltSettingInfo setting{alt.bInterfaceNumber,
                                alt.bAlternateSetting,
                                {alt.bInterfaceClass, alt.bInterfaceSubClass, alt.bInterfaceProtocol},
                                {}};
      for (int e = 0; e < alt.bNumEndpoints; ++e)
        setting.endpoints.push_back({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes});
      interface.alt_settings.push_back(std::move(setting));
    }
    info.interfaces.push_back(std::move(interface));
  }
  return info;
}

class LibusbClaimedInterface final : public UsbClaimedInterface {
 public:
  LibusbClaimedInterface(std::shared_ptr<DeviceHandle> device, std::uint8_t number,
                         std::vector<UsbAltSettingInfo> alts)
      : device_(std::move(device)), number_(number), alts_(std::move(alts)) {}
  // Runs before the `device_` member is released, so the handle is still open when the interface
  // is released.
  ~LibusbClaimedInterface() override { libusb_release_interface(device_->handle, number_); }

  std::uint8_t number() const override { return number_; }
  std::vector<UsbAltSettingInfo> alt_settings() const override { return alts_; }

  TransferOrError submit_control_out(UsbRecipient recipient, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, std::span<const std::uint8_t> data) override {
    // Class request with the recipient in the low bits: 0x20 for the device, 0x21 for an
    // interface. Bit 7 stays clear, so the transfer runs host to device.
    const std::uint8_t type =
        static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_CLASS) |
        static_cast<std::uint8_t>(recipient == UsbRecipient::Device ? LIBUSB_RECIPIENT_DEVICE
                                                                    : LIBUSB_RECIPIENT_INTERFACE);
    libusb_device_handle* handle = device_->handle;
    // The buffer holds the 8-byte setup packet followed by the payload. Four data bytes give a
    // 12-byte buffer, with wLength 4 and the data starting at offset 8.
    return submit_libusb_transfer(device_, LIBUSB_CONTROL_SETUP_SIZE + data.size(),
                                  [&](libusb_transfer& t, std::span<std::uint8_t> buffer) {
                                    libusb_fill_control_setup(buffer.data(), type, request, value, index,
                                                              static_cast<std::uint16_t>(data.size()));
                                    std::ranges::copy(data, buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
                                    // libusb takes the transfer length from the setup packet's
                                    // wLength; the timeout of 0 means no timeout.
                                    libusb_fill_control_transfer(&t, handle, buffer.data(), nullptr, nullptr,
                                                                 0);
                                  });
  }

  TransferOrError submit_interrupt_in(std::uint8_t endpoint, std::size_t capacity) override {
    libusb_device_handle* handle = device_->handle;
    // `capacity` is the most the device may return; it is passed to libusb as an int.
    return submit_libusb_transfer(device_, capacity, [&](libusb_transfer& t, std::span<std::uint8_t> buffer) {
      libusb_fill_interrupt_transfer(&t, handle, endpoint, buffer.data(), static_cast<int>(buffer.size()),
                                     nullptr, nullptr, 0);
    });
  }

  TransferOrError submit_bulk_in(std::uint8_t endpoint, std::size_t capacity) override {
    libusb_device_handle* handle = device_->handle;
    return submit_libusb_transfer(device_, capacity, [&](libusb_transfer& t, std::span<std::uint8_t> buffer) {
      libusb_fill_bulk_transfer(&t, handle, endpoint, buffer.data(), static_cast<int>(buffer.size()), nullptr,
                                nullptr, 0);
    });
  }

  TransferOrError submit_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override {
    libusb_device_handle* handle = device_->handle;
    // The payload is copied into the transfer's own buffer, so `data` need not outlive this call.
    return submit_libusb_transfer(
        device_, data.size(), [&](libusb_transfer& t, std::span<std::uint8_t> buffer) {
          std::ranges::copy(data, buffer.begin());
          libusb_fill_bulk_transfer(&t, handle, endpoint, buffer.data(), static_cast<int>(buffer.size()),
                                    nullptr, nullptr, 0);
        });
  }

 private:
  std::shared_ptr<DeviceHandle> device_;
  std::uint8_t number_;
  std::vector<UsbAltSettingInfo> alts_;
};

class LibusbOpenDevice final : public UsbOpenDevice {
 public:
  explicit LibusbOpenDevice(std::shared_ptr<DeviceHandle> device) : device_(std::move(device)) {}

  std::expected<std::vector<UsbConfigInfo>, UsbError> configurations() override {
    // Reads the descriptors libusb holds for the opened device.
    libusb_device* dev = libusb_get_device(device_->handle);
    libusb_device_descriptor descriptor{};
    if (const int rc = libusb_get_device_descriptor(dev, &descriptor); rc != 0)
      return std::unexpected(libusb_failure(rc));
    std::vector<UsbConfigInfo> configs;
    // `i` is the descriptor index (0 to count - 1), not bConfigurationValue.
    for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i) {
      libusb_config_descriptor* config = nullptr;
      if (const int rc = libusb_get_config_descriptor(dev, i, &config); rc != 0)
        return std::unexpected(libusb_failure(rc));
      configs.push_back(describe_config(*config));
      // Each descriptor is freed once copied. On an early error return, the ones already read have
      // been freed.
      libusb_free_config_descriptor(config);
    }
    return configs;
  }

  std::optional<UsbConfigInfo> active_configuration() override {
    libusb_config_descriptor* config = nullptr;
    // Gives nothing both when the call fails and when the device is unconfigured.
    if (libusb_get_active_config_descriptor(libusb_get_device(device_->handle), &config) != 0 ||
        config == nullptr)
      return std::nullopt;
    UsbConfigInfo info = describe_config(*config);
    libusb_free_config_descriptor(config);
    return info;
  }

  std::expected<void, UsbError> select_configuration(std::uint8_t value) override {
    if (const int rc = libusb_set_configuration(device_->handle, value); rc != 0)
      return std::unexpected(libusb_failure(rc));
    return {};
  }

  std::expected<std::shared_ptr<UsbClaimedInterface>, UsbError> claim_interface(
      std::uint8_t number) override {
    // The result of this call is not checked; only the claim that follows decides success.
    libusb_set_auto_detach_kernel_driver(device_->handle, 1);
    if (const int rc = libusb_claim_interface(device_->handle, number); rc != 0)
      return std::unexpected(libusb_failure(rc));
    std::vector<UsbAltSettingInfo> alts;
    // Gathers the claimed number's alternate settings from every interface of the active
    // configuration. On an unconfigured device the list stays empty.
    if (auto active = active_configuration()) {
      for (const auto& interface : active->interfaces)
        for (const auto& alt : interface.alt_settings)
          if (alt.interface_number == number) alts.push_back(alt);
    }
    return std::make_shared<LibusbClaimedInterface>(device_, number, std::move(alts));
  }

 private:
  std::shared_ptr<DeviceHandle> device_;
};

}  // namespace

LibusbUsbHost::LibusbUsbHost() : context_(std::make_shared<Context>()) {}
LibusbUsbHost::~LibusbUsbHost() = default;

std::expected<std::vector<UsbDeviceEntry>, UsbError> LibusbUsbHost::list_devices() {
  if (context_->init_error != 0) return std::unexpected(libusb_failure(context_->init_error));
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(context_->ctx, &devices);
  if (count < 0) return std::unexpected(libusb_failure(static_cast<int>(count)));
  std::vector<UsbDeviceEntry> entries;
  // Entries are copied out, so the device list can be freed and its devices unreferenced right
  // after.
  for (ssize_t i = 0; i < count; ++i) entries.push_back(describe_libusb_device(devices[i]));
  libusb_free_device_list(devices, 1);
  return entries;
}

std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> LibusbUsbHost::open(const UsbRegistryId& id) {
  if (context_->init_error != 0) return std::unexpected(libusb_failure(context_->init_error));
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(context_->ctx, &devices);
  if (count < 0) return std::unexpected(libusb_failure(static_cast<int>(count)));
  libusb_device_handle* handle = nullptr;
  // Starts as "no device", so a bus and address that match nothing report that error.
  int rc = LIBUSB_ERROR_NO_DEVICE;
  for (ssize_t i = 0; i < count; ++i) {
    // Stops at the first device with the same bus and address; a re-plugged device has a new
    // address and is not found.
    if (libusb_get_bus_number(devices[i]) == id.bus && libusb_get_device_address(devices[i]) == id.address) {
      rc = libusb_open(devices[i], &handle);
      break;
    }
  }
  // Freed with unref after `libusb_open`, which holds its own reference to the opened device.
  libusb_free_device_list(devices, 1);
  if (rc != 0) return std::unexpected(libusb_failure(rc));
  auto device = std::make_shared<DeviceHandle>();
  // The handle keeps the context alive after the host itself is destroyed.
  device->context = context_;
  device->handle = handle;
  return std::make_unique<LibusbOpenDevice>(std::move(device));
}

}  // namespace zx
