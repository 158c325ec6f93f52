#include "usb_devices/libusb_transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zx {
namespace {

// A device behind libusb's calls. It completes nothing by itself; a cancelled transfer comes back while
// the owner still waits for it (`answers_cancel`), or only when the test delivers it late, as a wedged
// dongle that wakes up does: the data written into the transfer's buffer, then libusb's callback.
class ScriptedDevice final : public LibusbEvents {
 public:
  explicit ScriptedDevice(bool answers_cancel) : answers_cancel_(answers_cancel) {}

  int submit(libusb_transfer* transfer) override {
    in_flight_.push_back(transfer);
    return 0;
  }
  int cancel(libusb_transfer*) override {
    ++cancels_;
    return 0;
  }
  void handle_events(std::chrono::microseconds) override {
    if (answers_cancel_ && cancels_ > 0) complete_all(LIBUSB_TRANSFER_CANCELLED);
  }

  void complete_all(libusb_transfer_status status) {
    const std::vector<libusb_transfer*> transfers = std::exchange(in_flight_, {});
    for (libusb_transfer* transfer : transfers) {
      std::fill_n(transfer->buffer, transfer->length, std::uint8_t{0xAB});
      transfer->actual_length = transfer->length;
      transfer->status = status;
      transfer->callback(transfer);
    }
  }
  std::size_t in_flight() const { return in_flight_.size(); }
  int cancels() const { return cancels_; }

 private:
  bool answers_cancel_;
  int cancels_ = 0;
  std::vector<libusb_transfer*> in_flight_;
};

std::unique_ptr<UsbTransfer> submit_interrupt_in(std::shared_ptr<ScriptedDevice> device) {
  auto transfer = submit_libusb_transfer(device, 260, [](libusb_transfer& t, std::span<std::uint8_t> buffer) {
    libusb_fill_interrupt_transfer(&t, nullptr, 0x81, buffer.data(), static_cast<int>(buffer.size()), nullptr,
                                   nullptr, 0);
  });
  EXPECT_TRUE(transfer.has_value());
  return transfer ? std::move(*transfer) : nullptr;
}

// A transfer dropped before it completed is cancelled. Whether the cancellation comes back while the owner
// waits or long after it gave up, the buffer the device writes and the record its callback marks are
// still there (the sanitizers see no write into freed memory), and everything is freed exactly once.
TEST(LibusbTransfer, ADroppedTransferKeepsItsMemoryUntilTheDeviceGivesItBack) {
  for (const bool answers_cancel : {true, false}) {
    SCOPED_TRACE(answers_cancel ? "cancel answered" : "cancel answered late");
    auto device = std::make_shared<ScriptedDevice>(answers_cancel);
    auto transfer = submit_interrupt_in(device);
    ASSERT_NE(transfer, nullptr);
    EXPECT_FALSE(transfer->test());
    transfer.reset();
    EXPECT_EQ(device->cancels(), 1);
    EXPECT_EQ(device->in_flight(), answers_cancel ? 0u : 1u);
    device->complete_all(LIBUSB_TRANSFER_CANCELLED);
  }
}

TEST(LibusbTransfer, ACompletedInTransferGivesTheBytesTheDeviceWrote) {
  auto device = std::make_shared<ScriptedDevice>(false);
  auto transfer = submit_interrupt_in(device);
  ASSERT_NE(transfer, nullptr);
  EXPECT_FALSE(transfer->test());
  device->complete_all(LIBUSB_TRANSFER_COMPLETED);
  ASSERT_TRUE(transfer->test());
  EXPECT_EQ(transfer->result(), UsbTransferResult(std::vector<std::uint8_t>(260, 0xAB)));
  EXPECT_EQ(device->cancels(), 0);
}

}  // namespace
}  // namespace zx
