#pragma once

// The receiver must look exactly as expected before anything is claimed: five HID interfaces numbered
// 0..4, each announcing its report descriptor length, a 64-byte voice IN and OUT endpoint on interface 3,
// and at most eight IN endpoints in all. A pure function over the configuration record; the receiver is
// outside input, so every length is checked against the bytes it came with.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "ravelcap/usb_port.hpp"

namespace zx {

inline constexpr int kReceiverInterfaces = 5;
inline constexpr int kVoiceInterface = 3;
inline constexpr int kMaxReaderSlots = 8;
inline constexpr std::uint16_t kMaxReportDescriptorLength = 1024;
inline constexpr std::uint16_t kMaxReadPacketSize = 64;

// One IN endpoint the collector keeps a read running on.
struct ReaderEndpoint {
  std::uint8_t address = 0;
  std::uint8_t transfer_type = 0;  // kTransferBulk or kTransferInterrupt
  std::uint8_t interface_number = 0;
  std::uint16_t max_packet_size = 0;

  bool operator==(const ReaderEndpoint&) const = default;
};

struct CheckedConfiguration {
  std::array<std::uint16_t, kReceiverInterfaces> report_length{};  // per interface number
  std::uint8_t voice_out_ep = 0;
  std::uint8_t voice_out_type = 0;
  std::vector<ReaderEndpoint> readers;  // in the order the configuration lists them
};

// The error is a short reason for tests and logs; the collector reports every refusal as
// LIBUSB_ERROR_NOT_SUPPORTED.
std::expected<CheckedConfiguration, std::string> check_configuration(const UsbConfiguration& configuration);

}  // namespace zx
