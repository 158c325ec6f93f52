#include "usb_devices/libusb_usb_host.hpp"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace zx {

std::string_view usb_transfer_error_text(UsbTransferError error) {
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
  return "unknown error";
}

struct LibusbUsbHost::Context {
  libusb_context* ctx = nullptr;
  int init_error = 0;
  Context() { init_error = libusb_init(&ctx); }
  ~Context() {
    if (ctx != nullptr) libusb_exit(ctx);
  }
  void poll_events() const {
    timeval zero{0, 0};
    libusb_handle_events_timeout_completed(ctx, &zero, nullptr);
  }
};

namespace {

UsbError libusb_failure(int code) {
  return UsbError{usb_error_name(code), code == LIBUSB_ERROR_NOT_FOUND};
}

// The device handle, shared by the open device and every interface claimed on it.
struct DeviceHandle {
  std::shared_ptr<LibusbUsbHost::Context> context;
  libusb_device_handle* handle = nullptr;
  ~DeviceHandle() {
    if (handle != nullptr) libusb_close(handle);
  }
};

class LibusbTransfer final : public UsbTransfer {
 public:
  LibusbTransfer(std::shared_ptr<DeviceHandle> device, std::size_t buffer_size)
      : device_(std::move(device)), buffer_(buffer_size), transfer_(libusb_alloc_transfer(0)) {}

  ~LibusbTransfer() override {
    if (transfer_ == nullptr) return;
    if (submitted_ && !done_.load()) {
      libusb_cancel_transfer(transfer_);
      // The callback must have run before the memory goes; a device that never gives the cancellation
      // back leaks the transfer rather than freeing memory libusb still writes to.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!done_.load() && std::chrono::steady_clock::now() < give_up) {
        timeval slice{0, 20'000};
        libusb_handle_events_timeout_completed(device_->context->ctx, &slice, nullptr);
      }
      if (!done_.load()) return;
    }
    libusb_free_transfer(transfer_);
  }

  bool valid() const { return transfer_ != nullptr; }
  std::uint8_t* buffer() { return buffer_.data(); }
  int length() const { return static_cast<int>(buffer_.size()); }
  libusb_transfer* raw() { return transfer_; }
  libusb_device_handle* handle() { return device_->handle; }

  int submit() {
    transfer_->user_data = this;
    transfer_->callback = &LibusbTransfer::completed;
    const int rc = libusb_submit_transfer(transfer_);
    submitted_ = rc == 0;
    return rc;
  }

  bool test() override {
    if (!done_.load()) device_->context->poll_events();
    return done_.load();
  }

  UsbTransferResult result() override {
    switch (transfer_->status) {
      case LIBUSB_TRANSFER_COMPLETED: {
        const auto actual = static_cast<std::size_t>(std::max(transfer_->actual_length, 0));
        std::size_t offset = transfer_->type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0;
        if (transfer_->endpoint & 0x80) {
          const std::uint8_t* data = buffer_.data() + offset;
          return std::vector<std::uint8_t>(data, data + std::min(actual, buffer_.size() - offset));
        }
        return std::vector<std::uint8_t>{};
      }
      case LIBUSB_TRANSFER_CANCELLED:
        return std::unexpected(UsbTransferError::Cancelled);
      case LIBUSB_TRANSFER_STALL:
        return std::unexpected(UsbTransferError::Stall);
      case LIBUSB_TRANSFER_NO_DEVICE:
        return std::unexpected(UsbTransferError::Disconnected);
      case LIBUSB_TRANSFER_ERROR:
      case LIBUSB_TRANSFER_OVERFLOW:
        return std::unexpected(UsbTransferError::Fault);
      default:
        return std::unexpected(UsbTransferError::Other);
    }
  }

 private:
  static void LIBUSB_CALL completed(libusb_transfer* transfer) {
    static_cast<LibusbTransfer*>(transfer->user_data)->done_.store(true);
  }

  std::shared_ptr<DeviceHandle> device_;
  std::vector<std::uint8_t> buffer_;
  libusb_transfer* transfer_;
  bool submitted_ = false;
  std::atomic<bool> done_{false};
};

using TransferOrError = std::expected<std::unique_ptr<UsbTransfer>, UsbError>;

TransferOrError submitted(std::unique_ptr<LibusbTransfer> transfer) {
  const int rc = transfer->submit();
  if (rc != 0) return std::unexpected(libusb_failure(rc));
  return std::unique_ptr<UsbTransfer>(std::move(transfer));
}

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
  ~LibusbClaimedInterface() override { libusb_release_interface(device_->handle, number_); }

  std::uint8_t number() const override { return number_; }
  std::vector<UsbAltSettingInfo> alt_settings() const override { return alts_; }

  TransferOrError submit_control_out(UsbRecipient recipient, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, std::span<const std::uint8_t> data) override {
    auto transfer = std::make_unique<LibusbTransfer>(device_, LIBUSB_CONTROL_SETUP_SIZE + data.size());
    if (!transfer->valid()) return std::unexpected(libusb_failure(LIBUSB_ERROR_NO_MEM));
    const std::uint8_t type =
        static_cast<std::uint8_t>(LIBUSB_REQUEST_TYPE_CLASS) |
        static_cast<std::uint8_t>(recipient == UsbRecipient::Device ? LIBUSB_RECIPIENT_DEVICE
                                                                    : LIBUSB_RECIPIENT_INTERFACE);
    libusb_fill_control_setup(transfer->buffer(), type, request, value, index,
                              static_cast<std::uint16_t>(data.size()));
    if (!data.empty()) std::memcpy(transfer->buffer() + LIBUSB_CONTROL_SETUP_SIZE, data.data(), data.size());
    libusb_fill_control_transfer(transfer->raw(), transfer->handle(), transfer->buffer(), nullptr, nullptr,
                                 0);
    return submitted(std::move(transfer));
  }

  TransferOrError submit_interrupt_in(std::uint8_t endpoint, std::size_t capacity) override {
    auto transfer = std::make_unique<LibusbTransfer>(device_, capacity);
    if (!transfer->valid()) return std::unexpected(libusb_failure(LIBUSB_ERROR_NO_MEM));
    libusb_fill_interrupt_transfer(transfer->raw(), transfer->handle(), endpoint, transfer->buffer(),
                                   transfer->length(), nullptr, nullptr, 0);
    return submitted(std::move(transfer));
  }

  TransferOrError submit_bulk_in(std::uint8_t endpoint, std::size_t capacity) override {
    auto transfer = std::make_unique<LibusbTransfer>(device_, capacity);
    if (!transfer->valid()) return std::unexpected(libusb_failure(LIBUSB_ERROR_NO_MEM));
    libusb_fill_bulk_transfer(transfer->raw(), transfer->handle(), endpoint, transfer->buffer(),
                              transfer->length(), nullptr, nullptr, 0);
    return submitted(std::move(transfer));
  }

  TransferOrError submit_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override {
    auto transfer = std::make_unique<LibusbTransfer>(device_, data.size());
    if (!transfer->valid()) return std::unexpected(libusb_failure(LIBUSB_ERROR_NO_MEM));
    if (!data.empty()) std::memcpy(transfer->buffer(), data.data(), data.size());
    libusb_fill_bulk_transfer(transfer->raw(), transfer->handle(), endpoint, transfer->buffer(),
                              transfer->length(), nullptr, nullptr, 0);
    return submitted(std::move(transfer));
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
    libusb_device* dev = libusb_get_device(device_->handle);
    libusb_device_descriptor descriptor{};
    if (const int rc = libusb_get_device_descriptor(dev, &descriptor); rc != 0)
      return std::unexpected(libusb_failure(rc));
    std::vector<UsbConfigInfo> configs;
    for (std::uint8_t i = 0; i < descriptor.bNumConfigurations; ++i) {
      libusb_config_descriptor* config = nullptr;
      if (const int rc = libusb_get_config_descriptor(dev, i, &config); rc != 0)
        return std::unexpected(libusb_failure(rc));
      configs.push_back(describe_config(*config));
      libusb_free_config_descriptor(config);
    }
    return configs;
  }

  std::optional<UsbConfigInfo> active_configuration() override {
    libusb_config_descriptor* config = nullptr;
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
    libusb_set_auto_detach_kernel_driver(device_->handle, 1);
    if (const int rc = libusb_claim_interface(device_->handle, number); rc != 0)
      return std::unexpected(libusb_failure(rc));
    std::vector<UsbAltSettingInfo> alts;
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
  int rc = LIBUSB_ERROR_NO_DEVICE;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(devices[i]) == id.bus && libusb_get_device_address(devices[i]) == id.address) {
      rc = libusb_open(devices[i], &handle);
      break;
    }
  }
  libusb_free_device_list(devices, 1);
  if (rc != 0) return std::unexpected(libusb_failure(rc));
  auto device = std::make_shared<DeviceHandle>();
  device->context = context_;
  device->handle = handle;
  return std::make_unique<LibusbOpenDevice>(std::move(device));
}

}  // namespace zx
