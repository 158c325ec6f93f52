#include "usb_devices/libusb_transfer.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "usb_devices/usb_error_name.hpp"

namespace zx {

namespace {

constexpr auto kCancelGiveUp = std::chrono::seconds(2);
constexpr auto kCancelSlice = std::chrono::milliseconds(20);

// Everything libusb, the kernel and the completion callback touch: the libusb transfer, the buffer the
// device fills, the completion mark, and the device handle the transfer was submitted on. The block is the
// libusb transfer's user data. Its owner frees it once the transfer has completed; when a cancelled
// transfer is not given back in time (a wedged dongle), the owner leaves it to the completion, which frees
// it whenever it comes, so a late completion never writes into freed memory.
struct TransferBlock {
  enum class Phase : std::uint8_t { InFlight, Done, Abandoned };

  TransferBlock(std::shared_ptr<LibusbEvents> device, std::size_t buffer_size)
      : events(std::move(device)), buffer(buffer_size), transfer(libusb_alloc_transfer(0)) {}
  ~TransferBlock() {
    if (transfer != nullptr) libusb_free_transfer(transfer);
  }
  TransferBlock(const TransferBlock&) = delete;
  TransferBlock& operator=(const TransferBlock&) = delete;

  static void LIBUSB_CALL completed(libusb_transfer* transfer) {
    auto* block = static_cast<TransferBlock*>(transfer->user_data);
    // Nothing of the block is touched after the exchange unless its owner has left it to us.
    if (block->phase.exchange(Phase::Done) == Phase::Abandoned) delete block;
  }

  std::shared_ptr<LibusbEvents> events;
  std::vector<std::uint8_t> buffer;
  libusb_transfer* transfer;
  std::atomic<Phase> phase{Phase::InFlight};
};

class LibusbTransfer final : public UsbTransfer {
 public:
  LibusbTransfer(std::shared_ptr<LibusbEvents> events, std::size_t buffer_size)
      : block_(std::make_unique<TransferBlock>(std::move(events), buffer_size)) {}

  ~LibusbTransfer() override {
    if (!submitted_ || done()) return;
    block_->events->cancel(block_->transfer);
    const auto give_up = std::chrono::steady_clock::now() + kCancelGiveUp;
    while (!done() && std::chrono::steady_clock::now() < give_up) block_->events->handle_events(kCancelSlice);
    auto in_flight = TransferBlock::Phase::InFlight;
    if (block_->phase.compare_exchange_strong(in_flight, TransferBlock::Phase::Abandoned)) {
      (void)block_.release();  // the completion frees it
    }
  }

  bool valid() const { return block_->transfer != nullptr; }

  int submit(const LibusbFill& fill) {
    libusb_transfer* transfer = block_->transfer;
    fill(*transfer, block_->buffer);
    transfer->user_data = block_.get();
    transfer->callback = &TransferBlock::completed;
    const int rc = block_->events->submit(transfer);
    submitted_ = rc == 0;
    return rc;
  }

  bool test() override {
    if (!done()) block_->events->handle_events(std::chrono::microseconds(0));
    return done();
  }

  UsbTransferResult result() override {
    const libusb_transfer& transfer = *block_->transfer;
    switch (transfer.status) {
      case LIBUSB_TRANSFER_COMPLETED: {
        const std::vector<std::uint8_t>& buffer = block_->buffer;
        const auto actual = static_cast<std::size_t>(std::max(transfer.actual_length, 0));
        std::size_t offset = transfer.type == LIBUSB_TRANSFER_TYPE_CONTROL ? LIBUSB_CONTROL_SETUP_SIZE : 0;
        if (transfer.endpoint & 0x80) {
          const std::uint8_t* data = buffer.data() + offset;
          return std::vector<std::uint8_t>(data, data + std::min(actual, buffer.size() - offset));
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
  bool done() const { return block_->phase.load() == TransferBlock::Phase::Done; }

  std::unique_ptr<TransferBlock> block_;
  bool submitted_ = false;
};

}  // namespace

UsbError libusb_failure(int code) {
  return UsbError{usb_error_name(code), code == LIBUSB_ERROR_NOT_FOUND};
}

std::expected<std::unique_ptr<UsbTransfer>, UsbError> submit_libusb_transfer(
    std::shared_ptr<LibusbEvents> events, std::size_t buffer_size, const LibusbFill& fill) {
  auto transfer = std::make_unique<LibusbTransfer>(std::move(events), buffer_size);
  if (!transfer->valid()) return std::unexpected(libusb_failure(LIBUSB_ERROR_NO_MEM));
  if (const int rc = transfer->submit(fill); rc != 0) return std::unexpected(libusb_failure(rc));
  return std::unique_ptr<UsbTransfer>(std::move(transfer));
}

}  // namespace zx
