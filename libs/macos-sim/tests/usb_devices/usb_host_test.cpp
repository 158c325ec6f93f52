/*
 * Tests the USB host twin and the libusb-backed host. A scripted EchoFunction supplies the device
 * behaviour behind a UsbTwinDevice. The twin host opens that device by registry id and claims an
 * interface. Control, interrupt and bulk transfers are then submitted; test() polls whether each
 * has completed and result() reads it. Unplugging fails any transfer still pending with
 * Disconnected, and the host's counters report held claims and pending and cancelled transfers.
 * The libusb test accepts a machine where listing fails, as long as it gives a non-empty reason.
 */
#include <gtest/gtest.h>

#include <set>

#include "usb_devices/libusb_usb_host.hpp"
#include "usb_devices/usb_host_twin.hpp"

namespace zx {
namespace {

// Completes every OUT transfer at once and hands out one IN transfer of three bytes.
class EchoFunction final : public UsbTwinFunction {
 public:
  // Stores the whole request so the test can check its data and recipient afterwards, then
  // completes at once with an empty byte vector.
  std::optional<UsbTransferResult> out(const UsbOutRequest& request) override {
    last = request;
    return std::vector<std::uint8_t>{};
  }
  // The first call returns {1, 2, 3} cut to capacity, so a capacity of 2 gives {1, 2}. Every later
  // call returns nullopt, which leaves the next interrupt IN pending until something else
  // completes it.
  std::optional<UsbTransferResult> in(std::uint8_t, std::size_t capacity) override {
    if (given) return std::nullopt;
    given = true;
    std::vector<std::uint8_t> bytes{1, 2, 3};
    bytes.resize(std::min<std::size_t>(bytes.size(), capacity));
    return bytes;
  }
  UsbOutRequest last;
  bool given = false;
};

// Builds the device the tests open by registry id {3, 4}, with a single configuration whose value
// 1 is also the active one and whose interface lists 0x81 as an interrupt endpoint.
UsbTwinDevice device(std::shared_ptr<UsbTwinFunction> function) {
  UsbTwinDevice d;
  d.entry = usb_device_entry(0x2B89, 0x8771, {0xE0});
  d.entry.registry_id = {3, 4};
  d.configurations = {UsbConfigInfo{1, {{{{0, 0, {0xE0, 1, 1}, {{0x81, kUsbEndpointInterrupt}}}}}}}};
  d.active_value = 1;
  d.function = std::move(function);
  return d;
}

TEST(UsbHostTwin, TransfersReachTheDeviceAndAPulledDeviceFailsThem) {
  UsbHostTwin host;
  auto function = std::make_shared<EchoFunction>();
  host.plug(device(function));
  auto open = host.open({3, 4});
  ASSERT_TRUE(open);
  auto claimed = (*open)->claim_interface(0);
  ASSERT_TRUE(claimed);
  EXPECT_EQ((*claimed)->alt_settings().at(0).endpoints.at(0).address, 0x81);
  const std::vector<std::uint8_t> packet{0x03, 0x0C, 0x00};
  auto out = (*claimed)->submit_control_out(UsbRecipient::Interface, 0, 0, 0, packet);
  ASSERT_TRUE(out);
  ASSERT_TRUE((*out)->test());
  EXPECT_TRUE((*out)->result());
  EXPECT_EQ(function->last.data, packet);
  EXPECT_EQ(function->last.recipient, UsbRecipient::Interface);
  auto in = (*claimed)->submit_interrupt_in(0x81, 2);
  ASSERT_TRUE((*in)->test());
  EXPECT_EQ((*in)->result(), (std::vector<std::uint8_t>{1, 2}));
  // The echo's one IN reply is already spent, so this transfer has no data and stays pending; the
  // unplug is what completes it.
  auto pending = (*claimed)->submit_interrupt_in(0x81, 260);
  EXPECT_FALSE((*pending)->test());
  host.unplug({3, 4});
  ASSERT_TRUE((*pending)->test());
  EXPECT_EQ((*pending)->result(), std::unexpected(UsbTransferError::Disconnected));
  EXPECT_TRUE(host.list_devices()->empty());
  // The claim outlives the unplug: claims_held drops only when the claimed handle is reset.
  EXPECT_EQ(host.counters().claims_held, 1);
  claimed->reset();
  EXPECT_EQ(host.counters().claims_held, 0);
}

TEST(UsbHostTwin, ADroppedPendingTransferCountsAsCancelled) {
  UsbHostTwin host;
  host.plug(device(nullptr));  // every transfer hangs
  auto open = host.open({3, 4});
  auto claimed = (*open)->claim_interface(0);
  {
    // This transfer is still pending when the scope ends and its handle is destroyed; the host
    // counts that as a cancel and takes it off the pending count.
    auto out = (*claimed)->submit_bulk_out(0x02, std::vector<std::uint8_t>{1});
    EXPECT_FALSE((*out)->test());
    EXPECT_EQ(host.counters().pending_transfers, 1);
  }
  EXPECT_EQ(host.counters().pending_transfers, 0);
  EXPECT_EQ(host.counters().cancelled_transfers, 1);
}

TEST(UsbTransferError, TextsNameEachFailure) {
  EXPECT_EQ(usb_transfer_error_text(UsbTransferError::Cancelled), "transfer was cancelled");
  EXPECT_EQ(usb_transfer_error_text(UsbTransferError::Stall), "endpoint STALL condition");
  EXPECT_EQ(usb_transfer_error_text(UsbTransferError::Disconnected), "device disconnected");
  EXPECT_EQ(usb_transfer_error_text(UsbTransferError::Fault), "hardware fault or protocol violation");
  EXPECT_EQ(usb_transfer_error_text(UsbTransferError::Other), "unknown error");
  // The error name comes from the libusb error number, here -4.
  EXPECT_EQ(usb_error_name(-4), "LIBUSB_ERROR_NO_DEVICE");
}

TEST(LibusbUsbHost, ListsThisMachineWithDistinctRegistryIdsOrSaysWhyNot) {
  LibusbUsbHost host;
  auto listed = host.list_devices();
  if (!listed) {
    EXPECT_FALSE(listed.error().text.empty());
    return;
  }
  std::set<UsbRegistryId> ids;
  for (const auto& entry : *listed) {
    // insert returns false for an id already in the set, so two listed devices sharing a registry
    // id fail here.
    EXPECT_TRUE(ids.insert(entry.registry_id).second);
    EXPECT_EQ(entry.interfaces.size(), entry.interface_classes.size());
  }
  // Registry id {255, 255} is expected to match no listed device, so open must fail.
  EXPECT_FALSE(host.open({255, 255}));
}

}  // namespace
}  // namespace zx
