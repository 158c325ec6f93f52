/*
 * Builds the USB host for the simulated dongle: one SimController plugged into a UsbHostTwin, with
 * a SimRemote attached as its peer. The remote serves the keys-only GATT database, and once
 * subscribed it schedules two notifications on report 2's value handle, 1000 ms and 1100 ms later.
 * Listing and opening go straight to the twin.
 */
#include "sim/sim_dongle_host.hpp"

#include "sim/sim_remote.hpp"

namespace zx {
namespace {

// The host keeps the remote alive as long as the dongle it answers behind.
class SimDongleHost final : public UsbHost {
 public:
  explicit SimDongleHost(Clock& clock) : controller_(std::make_shared<testing::SimController>()) {
    remote_ = testing::SimRemote::attach(*controller_, clock);
    remote_->database = testing::keys_only_database();
    const std::uint16_t consumer = testing::report_value_handle(remote_->database, 2);
    // Both notifications target the value handle that report_value_handle finds for report id 2; a
    // result of 0 would mean the database has no input report with that id.
    remote_->after_subscribe = {{1000, consumer, {0xE9, 0x00}}, {1100, consumer, {0x00, 0x00}}};
    twin_.plug(testing::sim_dongle_device(0x2B89, 0x8771, controller_));
  }
  std::expected<std::vector<UsbDeviceEntry>, UsbError> list_devices() override {
    return twin_.list_devices();
  }
  std::expected<std::unique_ptr<UsbOpenDevice>, UsbError> open(const UsbRegistryId& id) override {
    return twin_.open(id);
  }

 private:
  UsbHostTwin twin_;
  std::shared_ptr<testing::SimController> controller_;
  std::shared_ptr<testing::SimRemote> remote_;
};

}  // namespace

std::unique_ptr<UsbHost> make_sim_ble_dongle_host(Clock& clock) {
  return std::make_unique<SimDongleHost>(clock);
}

}  // namespace zx
