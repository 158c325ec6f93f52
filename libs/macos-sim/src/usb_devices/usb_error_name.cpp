/*
 * Wraps libusb's error-name lookup in an owned string.
 */
#include "usb_devices/usb_error_name.hpp"

#include <libusb.h>

namespace zx {

std::string usb_error_name(int code) {
  return libusb_error_name(code);
}

}  // namespace zx
