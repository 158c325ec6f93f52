/*
 * Turns an arbitrary byte stream into a USB configuration record and back, so fuzz input can be
 * shaped into interfaces, alternate settings, class bytes, extra descriptor bytes and endpoints.
 * Reading goes through a cursor that yields 0 once the bytes run out, so any input, even an empty
 * one, gives a valid record. Writing emits the same fields in the same order the reader consumes
 * them.
 */
#include "support/configuration_bytes.hpp"

namespace zx::testing {
namespace {

constexpr std::uint8_t kHidClass = 3;

class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Past the end each call returns 0 without moving, so a short stream reads as if padded with
  // zeros.
  std::uint8_t next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  bool done() const { return at_ >= bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

UsbConfiguration configuration_from_bytes(std::span<const std::uint8_t> bytes) {
  Bytes in(bytes);
  UsbConfiguration configuration;
  // An empty stream gives 0 interfaces; a first byte of 10 asks for 10 % 8 = 2.
  const int interfaces = in.next() % 8;
  // done() is checked only per interface; inside one, counts read as 0 after the end, so nested
  // loops stop on their own.
  for (int i = 0; i < interfaces && !in.done(); ++i) {
    UsbInterface interface;
    const int settings = in.next() % 3;
    for (int s = 0; s < settings; ++s) {
      UsbAltSetting setting;
      setting.interface_number = in.next() % 6;
      setting.alternate_setting = in.next() % 3;
      // An odd selector means HID (class 3) and uses one byte; an even one uses a second byte as
      // the class, so later fields shift by one.
      setting.interface_class = (in.next() & 1) != 0 ? kHidClass : in.next();
      const int extra = in.next() % 24;
      for (int k = 0; k < extra; ++k) setting.extra.push_back(in.next());
      const int endpoints = in.next() % 5;
      for (int e = 0; e < endpoints; ++e) {
        const std::uint8_t address = in.next();
        const std::uint8_t attributes = in.next();
        // Kept below 80 so the writer's single byte holds it exactly.
        const auto packet = static_cast<std::uint16_t>(in.next() % 80);
        setting.endpoints.push_back({address, attributes, packet});
      }
      interface.alt_settings.push_back(std::move(setting));
    }
    configuration.interfaces.push_back(std::move(interface));
  }
  return configuration;
}

std::vector<std::uint8_t> configuration_to_bytes(const UsbConfiguration& configuration) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(configuration.interfaces.size()));
  for (const UsbInterface& interface : configuration.interfaces) {
    out.push_back(static_cast<std::uint8_t>(interface.alt_settings.size()));
    for (const UsbAltSetting& setting : interface.alt_settings) {
      out.push_back(setting.interface_number);
      out.push_back(setting.alternate_setting);
      // Writes the selector the reader expects: 1 marks HID, 0 is followed by the class byte.
      if (setting.interface_class == kHidClass) {
        out.push_back(1);
      } else {
        out.push_back(0);
        out.push_back(setting.interface_class);
      }
      out.push_back(static_cast<std::uint8_t>(setting.extra.size()));
      out.insert(out.end(), setting.extra.begin(), setting.extra.end());
      out.push_back(static_cast<std::uint8_t>(setting.endpoints.size()));
      for (const UsbEndpoint& endpoint : setting.endpoints) {
        out.push_back(endpoint.address);
        out.push_back(endpoint.attributes);
        out.push_back(static_cast<std::uint8_t>(endpoint.max_packet_size));
      }
    }
  }
  return out;
}

}  // namespace zx::testing
