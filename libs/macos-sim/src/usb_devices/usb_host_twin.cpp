/*
 * Simulates USB in memory for tests. Scripted `UsbTwinDevice`s are plugged in, then listed,
 * opened, claimed and driven through the same interfaces as the libusb host. One `State` is shared
 * by the host and every open device, claimed interface and transfer, so unplug marks and counters
 * reach objects that outlive the host. Each object increments its counter when created and
 * decrements it when destroyed; tests read the counters to check what is held and what was
 * cancelled.
 */
#include "usb_devices/usb_host_twin.hpp"

#include <algorithm>

namespace zx {

struct UsbHostTwin::State {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<UsbTwinDevice>> devices;
  // Keyed by device pointer; devices are never removed from `devices`, so the pointers stay valid
  // and distinct.
  std::map<const UsbTwinDevice*, bool> unplugged;
  std::optional<UsbError> listing_error;
  Counters counters;

  bool gone(const UsbTwinDevice* device) const {
    auto it = unplugged.find(device);
    // True only for a device explicitly marked; an absent key means still attached.
    return it != unplugged.end() && it->second;
  }
};

namespace {

using State = UsbHostTwin::State;
using TransferOrError = std::expected<std::unique_ptr<UsbTransfer>, UsbError>;

class TwinTransfer final : public UsbTransfer {
 public:
  TwinTransfer(std::shared_ptr<State> state, std::shared_ptr<UsbTwinDevice> device, bool in,
               std::uint8_t endpoint, std::size_t capacity, std::optional<UsbTransferResult> done)
      : state_(std::move(state)),
        device_(std::move(device)),
        in_(in),
        endpoint_(endpoint),
        capacity_(capacity),
        done_(std::move(done)) {
    std::lock_guard lock(state_->mutex);
    ++state_->counters.pending_transfers;
  }

  ~TwinTransfer() override {
    std::lock_guard lock(state_->mutex);
    --state_->counters.pending_transfers;
    // A transfer dropped before it completed counts as cancelled.
    if (!done_) ++state_->counters.cancelled_transfers;
  }

  bool test() override {
    // A completion, once recorded, is kept; later unplugs do not change it.
    if (done_) return true;
    {
      std::lock_guard lock(state_->mutex);
      // Unplugging fails a pending transfer with `Disconnected` on its next test.
      if (state_->gone(device_.get())) {
        done_ = std::unexpected(UsbTransferError::Disconnected);
        return true;
      }
    }
    // Only IN transfers poll the device function, and it is called without the state mutex held.
    // An OUT transfer with no outcome at submission stays pending until its device is unplugged.
    if (in_ && device_->function) done_ = device_->function->in(endpoint_, capacity_);
    return done_.has_value();
  }

  UsbTransferResult result() override {
    // Asked before completion, the result is `Other`.
    if (!done_) return std::unexpected(UsbTransferError::Other);
    return *done_;
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<UsbTwinDevice> device_;
  bool in_;
  std::uint8_t endpoint_;
  std::size_t capacity_;
  std::optional<UsbTransferResult> done_;
};

class TwinInterface final : public UsbClaimedInterface {
 public:
  TwinInterface(std::shared_ptr<State> state, std::shared_ptr<UsbTwinDevice> device, std::uint8_t number,
                std::vector<UsbAltSettingInfo> alts)
      : state_(std::move(state)), device_(std::move(device)), number_(number), alts_(std::move(alts)) {}
  ~TwinInterface() override {
    std::lock_guard lock(state_->mutex);
    // Balances the increment made in `claim_interface`.
    --state_->counters.claims_held;
  }

  std::uint8_t number() const override { return number_; }
  std::vector<UsbAltSettingInfo> alt_settings() const override { return alts_; }

  TransferOrError submit_control_out(UsbRecipient recipient, std::uint8_t request, std::uint16_t value,
                                     std::uint16_t index, std::span<const std::uint8_t> data) override {
    // Control requests are marked by the leading `true` and carry endpoint 0.
    UsbOutRequest out{true, recipient, request, value, index, 0, {data.begin(), data.end()}};
    return submit_out(out);
  }

  TransferOrError submit_interrupt_in(std::uint8_t endpoint, std::size_t capacity) override {
    return submit_in(endpoint, capacity);
  }
  TransferOrError submit_bulk_in(std::uint8_t endpoint, std::size_t capacity) override {
    return submit_in(endpoint, capacity);
  }

  TransferOrError submit_bulk_out(std::uint8_t endpoint, std::span<const std::uint8_t> data) override {
    // A bulk OUT to endpoint 0x02 with {1, 2} becomes {false, Device, 0, 0, 0, 0x02, {1, 2}}.
    UsbOutRequest out{false, UsbRecipient::Device, 0, 0, 0, endpoint, {data.begin(), data.end()}};
    return submit_out(out);
  }

 private:
  bool gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->gone(device_.get());
  }

  // A pulled device takes the submission and fails the transfer, as the Mac's USB stack does.
  TransferOrError submit_out(const UsbOutRequest& out) {
    // OUT outcomes are decided at submission; without a function, the transfer stays pending.
    std::optional<UsbTransferResult> done;
    if (gone()) {
      done = std::unexpected(UsbTransferError::Disconnected);
    } else if (device_->function) {
      done = device_->function->out(out);
    }
    return std::make_unique<TwinTransfer>(state_, device_, false, out.endpoint, 0, std::move(done));
  }

  TransferOrError submit_in(std::uint8_t endpoint, std::size_t capacity) {
    // IN transfers start pending; `test` asks the device function later.
    return std::make_unique<TwinTransfer>(state_, device_, true, endpoint, capacity, std::nullopt);
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<UsbTwinDevice> device_;
  std::uint8_t number_;
  std::vector<UsbAltSettingInfo> alts_;
};

class TwinOpenDevice final : public UsbOpenDevice {
 public:
  TwinOpenDevice(std::shared_ptr<State> state, std::shared_ptr<UsbTwinDevice> device)
      : state_(std::move(state)), device_(std::move(device)) {}
  ~TwinOpenDevice() override {
    std::lock_guard lock(state_->mutex);
    --state_->counters.open_devices;
  }

  std::expected<std::vector<UsbConfigInfo>, UsbError> configurations() override {
    // Never fails; it gives the scripted list as it stands.
    return device_->configurations;
  }

  std::optional<UsbConfigInfo> active_configuration() override {
    std::lock_guard lock(state_->mutex);
    if (!device_->active_value) return std::nullopt;
    for (const auto& config : device_->configurations)
      if (config.value == *device_->active_value) return config;
    return std::nullopt;
  }

  std::expected<void, UsbError> select_configuration(std::uint8_t value) override {
    std::lock_guard lock(state_->mutex);
    // Every request is recorded, including those that then fail.
    state_->counters.selected_configurations.push_back(value);
    // On a scripted error, the active configuration is left unchanged.
    if (device_->select_error) return std::unexpected(*device_->select_error);
    device_->active_value = value;
    return {};
  }

  std::expected<std::shared_ptr<UsbClaimedInterface>, UsbError> claim_interface(
      std::uint8_t number) override {
    std::vector<UsbAltSettingInfo> alts;
    {
      std::lock_guard lock(state_->mutex);
      // A scripted claim error fails every claim.
      if (device_->claim_error) return std::unexpected(*device_->claim_error);
      // Counts down: with 2, the first two claims fail as not found and the third goes on.
      if (device_->claim_not_found_times > 0) {
        --device_->claim_not_found_times;
        return std::unexpected(UsbError{"LIBUSB_ERROR_NOT_FOUND", true});
      }
      if (device_->active_value) {
        for (const auto& config : device_->configurations)
          if (config.value == *device_->active_value)
            for (const auto& interface : config.interfaces)
              for (const auto& alt : interface.alt_settings)
                if (alt.interface_number == number) alts.push_back(alt);
      }
      // Counters rise only for claims that succeed.
      ++state_->counters.claims;
      ++state_->counters.claims_held;
    }
    return std::make_shared<TwinInterface>(state_, device_, number, std::move(alts));
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<UsbTwinDevice> device_;
};

}  // namespace

UsbHostTwin::UsbHostTwin() : state_(std::make_shared<State>()) {}
UsbHostTwin::~UsbHostTwin() = default;

void UsbHostTwin::plug(UsbTwinDevice device) {
  std::lock_guard lock(state_->mutex);
  // Devices are only ever added here, never removed.
  state_->devices.push_back(std::make_shared<UsbTwinDevice>(std::move(device)));
}

void UsbHostTwin::unplug(const UsbRegistryId& id) {
  std::lock_guard lock(state_->mutex);
  // Marks every device with that bus and address; nothing clears the mark, so a device comes back
  // only by plugging a new one.
  for (const auto& device : state_->devices)
    if (device->entry.registry_id == id) state_->unplugged[device.get()] = true;
}

void UsbHostTwin::fail_listing(std::optional<UsbError> error) {
  std::lock_guard lock(state_->mutex);
  // Passing nothing clears the scripted failure.
  state_->listing_error = std::move(error);
}

std::expected<std::vector<UsbDeviceEntry>, UsbError> UsbHostTwin::list_devices() {
  std::lock_guard lock(state_->mutex);
  if (state_->listing_error) return std::unexpected(*state_->listing_error);
  std::vector<UsbDeviceEntry> entries;
  for (const auto& device : state_->devices)
    if (!state_->gone(device.get())) entries.push_back(device->entry);
  return entries;
}

std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> UsbHostTwin::open(const UsbRegistryId& id) {
  std::lock_guard lock(state_->mutex);
  for (const auto& device : state_->devices) {
    // Opens the first attached device with that id.
    if (device->entry.registry_id != id || state_->gone(device.get())) continue;
    // A scripted open error is returned without counting an open.
    if (device->open_error) return std::unexpected(*device->open_error);
    ++state_->counters.opens;
    ++state_->counters.open_devices;
    return std::make_unique<TwinOpenDevice>(state_, device);
  }
  // Not marked as not found, the same as the libusb host's failed lookup.
  return std::unexpected(UsbError{"LIBUSB_ERROR_NO_DEVICE", false});
}

UsbHostTwin::Counters UsbHostTwin::counters() const {
  std::lock_guard lock(state_->mutex);
  // A copy, so later changes do not show in what the caller holds.
  return state_->counters;
}

}  // namespace zx
