#pragma once

// The byte form the configuration fuzz target reads, shared with the test that checks its seeds: a byte
// stream becomes a configuration record (missing bytes read as 0), and a record becomes that stream.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ravelcap/usb_port.hpp"

namespace zx::testing {

// Interface count (mod 8); per interface its setting count (mod 3); per setting the interface number
// (mod 6), the alternate setting (mod 3), a class byte (odd: HID; even: the next byte is the class), the
// extra length (mod 24) and bytes, the endpoint count (mod 5); per endpoint address, attributes and
// packet size (mod 80).
UsbConfiguration configuration_from_bytes(std::span<const std::uint8_t> bytes);
// The inverse, for records within those ranges.
std::vector<std::uint8_t> configuration_to_bytes(const UsbConfiguration& configuration);

}  // namespace zx::testing
