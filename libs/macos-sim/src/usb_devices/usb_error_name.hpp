#pragma once

#include <string>

namespace zx {

// libusb's own name of an error code ("LIBUSB_ERROR_NO_DEVICE").
std::string usb_error_name(int code);

}  // namespace zx
