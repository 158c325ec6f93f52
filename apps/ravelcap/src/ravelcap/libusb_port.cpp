/*
 * Adapts libusb-1.0's default context to UsbPort. Synchronous calls pass straight to the device
 * handle that open sets. The active configuration is copied field by field into the collector's
 * own UsbConfiguration record, while the libusb descriptor stays held until free_configuration.
 * Asynchronous reads are integer ids that index two parallel vectors, one of libusb transfers and
 * one of heap-held Completion records. A read goes alloc_transfer, fill_read, submit_transfer. Its
 * callback runs from inside handle_events through on_complete, and cancel_transfer and
 * free_transfer end it.
 */
#include "ravelcap/libusb_port.hpp"

#include <sys/time.h>

namespace zx {

// The collector frees, releases and closes everything itself; the one path that skips it (reads that never
// finish cancelling) must leave libusb alone, since its transfers may still be in flight.
LibusbPort::~LibusbPort() = default;

// Passing nullptr selects the default context. initialised_ records success so that exit tears
// down only what init set up.
int LibusbPort::init() {
  const int result = libusb_init(nullptr);
  initialised_ = result == 0;
  return result;
}

// Does nothing after a failed init or a second call.
void LibusbPort::exit() {
  if (!initialised_) return;
  libusb_exit(nullptr);
  initialised_ = false;
}

// Every failed lookup maps to kUsbErrorNoDevice, so the caller cannot tell a missing device from a
// device that failed to open.
int LibusbPort::open(std::uint16_t vendor, std::uint16_t product) {
  handle_ = libusb_open_device_with_vid_pid(nullptr, vendor, product);
  return handle_ != nullptr ? kUsbSuccess : kUsbErrorNoDevice;
}

// Once handle_ is null, later calls do nothing.
void LibusbPort::close() {
  if (handle_ == nullptr) return;
  libusb_close(handle_);
  handle_ = nullptr;
}

// Frees any earlier descriptor first, so at most one is held at a time. The returned record holds
// copies of its fields, and the descriptor itself stays in configuration_ until
// free_configuration.
std::expected<UsbConfiguration, int> LibusbPort::active_configuration() {
  free_configuration();
  const int result = libusb_get_active_config_descriptor(libusb_get_device(handle_), &configuration_);
  if (result != 0) {
    // Reset so that free_configuration never passes libusb a descriptor the failed call did not
    // produce.
    configuration_ = nullptr;
    return std::unexpected(result);
  }
  UsbConfiguration out;
  // The interface array holds bNumInterfaces entries; the check refuses any count but five.
  for (int i = 0; i < configuration_->bNumInterfaces; ++i) {
    const libusb_interface& interface = configuration_->interface[i];
    UsbInterface record;
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = interface.altsetting[a];
      UsbAltSetting setting;
      setting.interface_number = alt.bInterfaceNumber;
      setting.alternate_setting = alt.bAlternateSetting;
      setting.interface_class = alt.bInterfaceClass;
      // An alternate setting without class-specific bytes keeps an empty extra vector.
      if (alt.extra != nullptr && alt.extra_length > 0)
        setting.extra.assign(alt.extra, alt.extra + alt.extra_length);
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = alt.endpoint[e];
        // bmAttributes is stored whole; UsbEndpoint::transfer_type masks its low two bits later.
        setting.endpoints.push_back(
            {endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
      }
      record.alt_settings.push_back(std::move(setting));
    }
    out.interfaces.push_back(std::move(record));
  }
  return out;
}

void LibusbPort::free_configuration() {
  if (configuration_ == nullptr) return;
  libusb_free_config_descriptor(configuration_);
  configuration_ = nullptr;
}

int LibusbPort::detach_kernel_driver(int interface_number) {
  return libusb_detach_kernel_driver(handle_, interface_number);
}

int LibusbPort::attach_kernel_driver(int interface_number) {
  return libusb_attach_kernel_driver(handle_, interface_number);
}

int LibusbPort::claim_interface(int interface_number) {
  return libusb_claim_interface(handle_, interface_number);
}

int LibusbPort::release_interface(int interface_number) {
  return libusb_release_interface(handle_, interface_number);
}

int LibusbPort::control_transfer(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::span<std::uint8_t> data, unsigned timeout_ms) {
  return libusb_control_transfer(handle_, request_type, request, value, index, data.data(),
                                 static_cast<std::uint16_t>(data.size()), timeout_ms);
}

int LibusbPort::bulk_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                              unsigned timeout_ms) {
  // libusb takes a mutable pointer for both directions; an OUT transfer only reads it.
  return libusb_bulk_transfer(handle_, endpoint, const_cast<unsigned char*>(data.data()),
                              static_cast<int>(data.size()), &transferred, timeout_ms);
}

int LibusbPort::interrupt_transfer(std::uint8_t endpoint, std::span<const std::uint8_t> data,
                                   int& transferred, unsigned timeout_ms) {
  return libusb_interrupt_transfer(handle_, endpoint, const_cast<unsigned char*>(data.data()),
                                   static_cast<int>(data.size()), &transferred, timeout_ms);
}

// The argument 0 means no isochronous packets. Both vectors grow together, so the returned id is
// the index of this allocation in each. Ids are never reused, even after free_transfer.
int LibusbPort::alloc_transfer() {
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (transfer == nullptr) return kUsbErrorNoMem;
  transfers_.push_back(transfer);
  // The Completion lives on the heap so that its address, given to libusb as user_data, stays
  // valid when completions_ reallocates.
  completions_.push_back(std::make_unique<Completion>());
  return static_cast<int>(transfers_.size()) - 1;
}

// An out-of-range id or a freed slot yields null. Each caller turns that into a no-op,
// LIBUSB_ERROR_INVALID_PARAM, kError or a length of zero.
libusb_transfer* LibusbPort::at(int transfer) const {
  if (transfer < 0 || static_cast<std::size_t>(transfer) >= transfers_.size()) return nullptr;
  return transfers_[static_cast<std::size_t>(transfer)];
}

// Static, with libusb's calling convention, because libusb calls a plain function. user_data is
// the Completion that fill_read registered.
void LIBUSB_CALL LibusbPort::on_complete(libusb_transfer* transfer) {
  const auto* completion = static_cast<const Completion*>(transfer->user_data);
  if (completion != nullptr && completion->callback != nullptr) completion->callback(completion->user);
}

void LibusbPort::fill_read(int transfer, std::uint8_t endpoint, std::uint8_t transfer_type,
                           std::span<std::uint8_t> buffer, TransferCallback callback, void* user) {
  libusb_transfer* t = at(transfer);
  if (t == nullptr) return;
  // The existing record is overwritten in place, so refilling a transfer keeps the same user_data
  // address.
  Completion& completion = *completions_[static_cast<std::size_t>(transfer)];
  completion = {callback, user};
  const int length = static_cast<int>(buffer.size());
  // Any type other than interrupt is filled as bulk. The final 0 is libusb's "no time-out".
  if (transfer_type == kTransferInterrupt) {
    libusb_fill_interrupt_transfer(t, handle_, endpoint, buffer.data(), length, on_complete, &completion, 0);
  } else {
    libusb_fill_bulk_transfer(t, handle_, endpoint, buffer.data(), length, on_complete, &completion, 0);
  }
}

int LibusbPort::submit_transfer(int transfer) {
  libusb_transfer* t = at(transfer);
  return t == nullptr ? LIBUSB_ERROR_INVALID_PARAM : libusb_submit_transfer(t);
}

int LibusbPort::cancel_transfer(int transfer) {
  libusb_transfer* t = at(transfer);
  return t == nullptr ? LIBUSB_ERROR_INVALID_PARAM : libusb_cancel_transfer(t);
}

// The slot is nulled rather than erased so that other ids keep their indices. The matching
// Completion stays allocated until the port is destroyed.
void LibusbPort::free_transfer(int transfer) {
  libusb_transfer* t = at(transfer);
  if (t == nullptr) return;
  libusb_free_transfer(t);
  transfers_[static_cast<std::size_t>(transfer)] = nullptr;
}

TransferStatus LibusbPort::transfer_status(int transfer) const {
  const libusb_transfer* t = at(transfer);
  // The cast relies on TransferStatus using libusb_transfer_status's numbering.
  return t == nullptr ? TransferStatus::kError : static_cast<TransferStatus>(t->status);
}

int LibusbPort::transfer_actual_length(int transfer) const {
  const libusb_transfer* t = at(transfer);
  return t == nullptr ? 0 : t->actual_length;
}

int LibusbPort::handle_events(unsigned timeout_ms) {
  // Splits milliseconds into a timeval; for example 2500 gives tv_sec 2 and tv_usec 500000.
  timeval wait{};
  wait.tv_sec = static_cast<time_t>(timeout_ms / 1000);
  wait.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
  return libusb_handle_events_timeout(nullptr, &wait);
}

int LibusbPort::clear_halt(std::uint8_t endpoint) {
  return libusb_clear_halt(handle_, endpoint);
}

}  // namespace zx
