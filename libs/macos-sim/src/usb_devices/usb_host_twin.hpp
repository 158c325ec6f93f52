#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "usb_devices/usb_host.hpp"

namespace zx {

// An OUT transfer as a twin device receives it.
struct UsbOutRequest {
  bool control = false;
  UsbRecipient recipient = UsbRecipient::Device;  // control only
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint8_t endpoint = 0;  // bulk only
  std::vector<std::uint8_t> data;
};

// What a twin device does with transfers. Called from the threads that submit and test them, without
// any lock of the twin held.
class UsbTwinFunction {
 public:
  virtual ~UsbTwinFunction() = default;
  // An OUT transfer was submitted: its completion, or nothing while it hangs (until the device goes).
  virtual std::optional<UsbTransferResult> out(const UsbOutRequest& request) = 0;
  // An IN transfer is tested: its completion, or nothing yet.
  virtual std::optional<UsbTransferResult> in(std::uint8_t endpoint, std::size_t capacity) = 0;
};

struct UsbTwinDevice {
  UsbDeviceEntry entry;
  std::vector<UsbConfigInfo> configurations;
  std::optional<std::uint8_t> active_value;   // the active configuration's value; nothing: unconfigured
  std::shared_ptr<UsbTwinFunction> function;  // nothing: every transfer hangs
  std::optional<UsbError> open_error;
  std::optional<UsbError> select_error;
  std::optional<UsbError> claim_error;  // every claim fails with it
  int claim_not_found_times = 0;        // the first claims fail with "not found"
};

// The in-memory USB host: devices are scripted, plugged and pulled while a program runs; counters show
// what the program left behind (open devices, claims, pending transfers).
class UsbHostTwin final : public UsbHost {
 public:
  UsbHostTwin();
  ~UsbHostTwin() override;

  void plug(UsbTwinDevice device);
  // Every pending and later transfer of the device fails as disconnected; it leaves the listing.
  void unplug(const UsbRegistryId& id);
  void fail_listing(std::optional<UsbError> error);

  std::expected<std::vector<UsbDeviceEntry>, UsbError> list_devices() override;
  std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> open(const UsbRegistryId& id) override;

  struct Counters {
    int opens = 0;
    int open_devices = 0;
    int claims = 0;
    int claims_held = 0;
    int pending_transfers = 0;
    int cancelled_transfers = 0;
    std::vector<std::uint8_t> selected_configurations;
  };
  Counters counters() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zx
