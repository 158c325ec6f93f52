/*
 * Validates the receiver's active configuration and turns it into a CheckedConfiguration. It
 * requires five HID interfaces numbered 0..4, each with a report descriptor length taken from its
 * HID class descriptor, and a 64-byte IN and OUT endpoint on the voice interface. It also collects
 * every IN endpoint as a reader. Any mismatch returns an error text instead.
 */
#include "ravelcap/configuration_check.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace zx {

namespace {

constexpr std::uint8_t kHidClass = 3;
constexpr std::uint8_t kHidDescriptorType = 0x21;
constexpr std::uint8_t kReportDescriptorType = 0x22;
// A HID class descriptor holds bLength, bDescriptorType, bcdHID (two bytes), bCountryCode and
// bNumDescriptors, then one entry per listed descriptor: a type byte and a little-endian length.
constexpr std::size_t kHidDescriptorHeader = 6;   // up to and including bNumDescriptors
constexpr std::size_t kClassDescriptorEntry = 3;  // type and 16-bit length
constexpr std::uint16_t kVoicePacketSize = 64;

bool is_bulk_or_interrupt(const UsbEndpoint& endpoint) {
  return endpoint.transfer_type() == kTransferBulk || endpoint.transfer_type() == kTransferInterrupt;
}

// The report descriptor length announced by the HID class descriptor among the extra bytes.
std::expected<std::uint16_t, std::string> report_descriptor_length(std::span<const std::uint8_t> extra) {
  std::optional<std::span<const std::uint8_t>> hid;
  // Walks the extra bytes as a chain of descriptors, each starting with its length and type, and
  // stops at the first HID class descriptor.
  for (std::size_t at = 0; at < extra.size();) {
    const std::size_t remaining = extra.size() - at;
    if (remaining < 2) return std::unexpected("descriptor walk ends inside a header");
    const std::size_t length = extra[at];
    // A length below 2 would not move the walk forward, and a length beyond the remaining bytes
    // would run past them.
    if (length < 2 || length > remaining) return std::unexpected("descriptor length outside the bytes");
    if (extra[at + 1] == kHidDescriptorType) {
      hid = extra.subspan(at, length);
      break;
    }
    at += length;
  }
  if (!hid) return std::unexpected("no HID class descriptor");
  if (hid->size() < kHidDescriptorHeader) return std::unexpected("HID class descriptor too short");
  // Byte 5 is bNumDescriptors.
  const std::size_t count = (*hid)[5];
  if (count == 0) return std::unexpected("HID class descriptor lists no descriptor");
  // For example, a count of 2 needs 6 + 3 × 2 = 12 bytes.
  if (hid->size() < kHidDescriptorHeader + kClassDescriptorEntry * count) {
    return std::unexpected("HID class descriptor count beyond its bytes");
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = kHidDescriptorHeader + kClassDescriptorEntry * k;
    if ((*hid)[entry] != kReportDescriptorType) continue;
    const auto length = static_cast<std::uint16_t>((*hid)[entry + 1] | ((*hid)[entry + 2] << 8));
    // The first report entry decides: a length of 0, or one over the maximum, fails instead of
    // falling through to later entries.
    if (length < 1 || length > kMaxReportDescriptorLength)
      return std::unexpected("report descriptor length out of range");
    return length;
  }
  return std::unexpected("no report descriptor listed");
}

}  // namespace

std::expected<CheckedConfiguration, std::string> check_configuration(const UsbConfiguration& configuration) {
  if (configuration.interfaces.size() != kReceiverInterfaces)
    return std::unexpected("interface count is not 5");
  CheckedConfiguration out;
  std::array<bool, kReceiverInterfaces> seen{};
  bool voice_in = false;
  bool voice_out = false;
  for (const UsbInterface& interface : configuration.interfaces) {
    if (interface.alt_settings.empty()) return std::unexpected("interface without settings");
    // Only alternate setting 0 counts, wherever the configuration lists it.
    const auto zero =
        std::ranges::find(interface.alt_settings, std::uint8_t{0}, &UsbAltSetting::alternate_setting);
    if (zero == interface.alt_settings.end()) return std::unexpected("interface without alternate setting 0");
    const UsbAltSetting& setting = *zero;
    // The number comes from the setting itself, not from its position in the list, so interfaces
    // may be listed in any order.
    const int number = setting.interface_number;
    if (number >= kReceiverInterfaces) return std::unexpected("interface number out of range");
    if (seen[number]) return std::unexpected("interface number repeated");
    seen[number] = true;
    if (setting.interface_class != kHidClass) return std::unexpected("interface is not HID");
    auto length = report_descriptor_length(setting.extra);
    if (!length) return std::unexpected(length.error());
    out.report_length[number] = *length;

    for (const UsbEndpoint& endpoint : setting.endpoints) {
      const bool usable = is_bulk_or_interrupt(endpoint);
      // On the voice interface only 64-byte endpoints count. The first such OUT endpoint becomes
      // the voice sender's target, and later ones are ignored.
      if (number == kVoiceInterface && usable && endpoint.max_packet_size == kVoicePacketSize) {
        if (endpoint.is_in()) {
          voice_in = true;
        } else if (!voice_out) {
          voice_out = true;
          out.voice_out_ep = endpoint.address;
          out.voice_out_type = endpoint.transfer_type();
        }
      }
      // Every IN endpoint on every interface, the voice one included, becomes a reader. OUT
      // endpoints matter only for the voice check above.
      if (!endpoint.is_in()) continue;
      // An IN endpoint that is isochronous or control fails the whole check rather than being
      // skipped.
      if (!usable) return std::unexpected("IN endpoint is neither bulk nor interrupt");
      if (endpoint.max_packet_size < 1 || endpoint.max_packet_size > kMaxReadPacketSize) {
        return std::unexpected("IN endpoint packet size out of range");
      }
      if (out.readers.size() == kMaxReaderSlots) return std::unexpected("more than 8 IN endpoints");
      out.readers.push_back({endpoint.address, endpoint.transfer_type(), static_cast<std::uint8_t>(number),
                             endpoint.max_packet_size});
    }
  }
  if (!voice_in) return std::unexpected("voice interface has no 64-byte IN endpoint");
  if (!voice_out) return std::unexpected("voice interface has no 64-byte OUT endpoint");
  // Five distinct numbers below five cover 0..4; kept explicit for readers of the rule.
  for (bool s : seen) {
    if (!s) return std::unexpected("interface number missing");
  }
  return out;
}

}  // namespace zx
