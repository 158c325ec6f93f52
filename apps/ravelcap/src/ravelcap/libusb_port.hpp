/*
 * Holds the libusb state behind one UsbPort: whether init succeeded, a single device handle, at
 * most one active-configuration descriptor, and every transfer allocated so far. Transfers and
 * their Completion records are kept in parallel vectors indexed by the ids alloc_transfer returns.
 * Nothing is released in the destructor; the caller's close, free and exit calls do that.
 */
#pragma once

// UsbPort on Debian's libusb-1.0, with its one default context.

#include <libusb.h>

#include <memory>
#include <vector>

#include "ravelcap/usb_port.hpp"

namespace zx {

class LibusbPort final : public UsbPort {
 public:
  LibusbPort() = default;
  ~LibusbPort() override;
  // A copy would share the same handle, descriptor and transfer pointers.
  LibusbPort(const LibusbPort&) = delete;
  LibusbPort& operator=(const LibusbPort&) = delete;

  int init() override;
  void exit() override;
  int open(std::uint16_t vendor, std::uint16_t product) override;
  void close() override;
  std::expected<UsbConfiguration, int> active_configuration() override;
  void free_configuration() override;

  int detach_kernel_driver(int interface_number) override;
  int attach_kernel_driver(int interface_number) override;
  int claim_interface(int interface_number) override;
  int release_interface(int interface_number) override;

  int control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, std::span<std::uint8_t> data, unsigned timeout_ms) override;
  int bulk_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                    unsigned timeout_ms) override;
  int interrupt_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                         unsigned timeout_ms) override;

  int alloc_transfer() override;
  void fill_read(int transfer, std::uint8_t endpoint, std::uint8_t transfer_type,
                 std::span<std::uint8_t> buffer, TransferCallback callback, void* user) override;
  int submit_transfer(int transfer) override;
  int cancel_transfer(int transfer) override;
  void free_transfer(int transfer) override;
  TransferStatus transfer_status(int transfer) const override;
  int transfer_actual_length(int transfer) const override;

  int handle_events(unsigned timeout_ms) override;
  int clear_halt(std::uint8_t endpoint) override;

 private:
  // What libusb's completion hands back: the collector's callback and its argument.
  struct Completion {
    TransferCallback callback = nullptr;
    void* user = nullptr;
  };
  // Static because libusb invokes a plain function pointer. It finds the callback through the
  // transfer's user_data.
  static void LIBUSB_CALL on_complete(libusb_transfer* transfer);
  libusb_transfer* at(int transfer) const;

  // True only between a successful init and exit.
  bool initialised_ = false;
  // Set by open and nulled by close; every device call uses it.
  libusb_device_handle* handle_ = nullptr;
  // Owned descriptor from active_configuration; null when none is held.
  libusb_config_descriptor* configuration_ = nullptr;
  // Index equals transfer id; freed transfers leave a null entry.
  std::vector<libusb_transfer*> transfers_;
  // unique_ptr keeps each Completion at a fixed address for libusb's user_data.
  std::vector<std::unique_ptr<Completion>> completions_;
};

}  // namespace zx
