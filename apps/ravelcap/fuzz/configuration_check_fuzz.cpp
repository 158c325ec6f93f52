// Arbitrary configuration records through the receiver check: no crash, no read outside the bytes given,
// and an accepted configuration always satisfies the limits the collector relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ravelcap/configuration_check.hpp"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  zx::UsbConfiguration configuration;
  const int interfaces = in.next() % 8;
  for (int i = 0; i < interfaces && !in.done(); ++i) {
    zx::UsbInterface interface;
    const int settings = in.next() % 3;
    for (int s = 0; s < settings; ++s) {
      zx::UsbAltSetting setting;
      setting.interface_number = in.next() % 6;
      setting.interface_class = (in.next() & 1) != 0 ? 3 : in.next();
      const int extra = in.next() % 24;
      for (int k = 0; k < extra; ++k) setting.extra.push_back(in.next());
      const int endpoints = in.next() % 5;
      for (int e = 0; e < endpoints; ++e) {
        const std::uint8_t address = in.next();
        const std::uint8_t attributes = in.next();
        const auto packet = static_cast<std::uint16_t>(in.next() % 80);
        setting.endpoints.push_back({address, attributes, packet});
      }
      interface.alt_settings.push_back(std::move(setting));
    }
    configuration.interfaces.push_back(std::move(interface));
  }
  const auto checked = zx::check_configuration(configuration);
  if (!checked) return 0;
  if (checked->readers.size() > zx::kMaxReaderSlots) std::abort();
  for (const auto& reader : checked->readers) {
    if (reader.max_packet_size < 1 || reader.max_packet_size > 64 || reader.interface_number > 4)
      std::abort();
  }
  for (auto length : checked->report_length) {
    if (length < 1 || length > 1024) std::abort();
  }
  return 0;
}
