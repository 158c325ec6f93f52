// Device properties of any type and value (numbers of any size, texts with NUL or over 511 bytes, data of
// any bytes as a report descriptor): the listing, the descriptor dump and the identity never fail, and
// what they give is well formed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hid_manager/sim_hid_manager.hpp"
#include "sources/hid_device_listing.hpp"
#include "sources/hid_manager_reader.hpp"

namespace {

// A cursor over the fuzz input that hands out bytes in order; once the input runs out every
// further byte reads as zero, so a property can always be built however short the input is.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
  // Collects up to length bytes as characters and stops early at the end of input, so the result
  // may be shorter than asked; NUL and every other byte value pass through unchanged.
  std::string text(std::size_t length) {
    std::string out;
    while (out.size() < length && !empty()) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Builds one property from the next bytes: the first byte modulo 6 picks absent, 64-bit integer,
// half-step number, boolean, text or data, and its high bits steer choices inside the text and
// integer cases.
zx::HidProperty property(Bytes& bytes, bool may_be_long) {
  const std::uint8_t kind = bytes.byte();
  switch (kind % 6) {
    case 0:
      return {};
    case 1: {
      std::int64_t value = 0;
      // Eight bytes are shifted in, most significant first; with only 0x12 left in the input the
      // rest read as zero and the value is 0x12 shifted left by 56.
      for (int i = 0; i < 8; ++i) value = (value << 8) | bytes.byte();
      // With the top bit set only the lowest byte survives, sign-extended, so a low byte 0xFF
      // gives -1.
      if (kind & 0x80) value = static_cast<std::int8_t>(value);  // small values are common
      return zx::HidNumber{value};
    }
    case 2:
      // One byte taken as signed and halved gives values from -64 to 63.5 in steps of 0.5.
      return zx::HidNumber{static_cast<double>(static_cast<std::int8_t>(bytes.byte())) / 2.0};
    case 3:
      return (bytes.byte() & 1) != 0;
    case 4: {
      // Only the product name may take the fixed length 520, past the 511-byte bound the listing
      // is checked against; other texts ask for 0 to 23 bytes.
      const std::size_t length = may_be_long && (kind & 0x80) ? 520 : bytes.byte() % 24;
      std::string text = bytes.text(length);
      // The prefix makes the text 9 bytes longer than the length chosen above.
      if (kind & 0x40) text = "Bluetooth" + text;
      return text;
    }
    default: {
      // A length byte of 0 to 255, then that many bytes or whatever remains.
      const std::string raw = bytes.text(bytes.byte());
      return zx::HidData{std::vector<std::uint8_t>(raw.begin(), raw.end())};
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  zx::SystemClock clock;
  zx::SimHidSystem hid(clock);
  const zx::HidPropertyKeys keys = zx::hid_property_keys();
  const std::string names[] = {keys.vendor_id,     keys.product_id,     keys.vendor_id_source,
                               keys.serial_number, keys.device_address, keys.transport,
                               keys.product,       keys.built_in,       keys.primary_usage_page,
                               keys.primary_usage, "ReportDescriptor"};
  // Each device gets every named property, is attached, and has its identity checked at once; the
  // loop stops early when the input is used up.
  for (std::uint64_t id = 1; id <= 3 && !bytes.empty(); ++id) {
    zx::SimHidDevice device{zx::HidDeviceRef{id}, {}};
    for (const std::string& name : names) device.properties[name] = property(bytes, name == keys.product);
    hid.apply(zx::SimHidAttach{std::move(device)});
    const auto identity = zx::hid_device_identity(hid, zx::HidDeviceRef{id}, keys);
    if (identity && identity->unit_id && identity->unit_id->size() != 64) std::abort();
  }
  for (const zx::HidDeviceInfo& info : zx::list_hid_devices(hid)) {
    if (info.name.empty() || info.name.size() > 511 || (info.transport != "USB" && info.transport != "蓝牙"))
      std::abort();
    if (info.id.size() != (info.transport == "USB" ? 13u : 12u)) std::abort();
  }
  for (const zx::HidDescriptorDump& dump : zx::dump_hid_report_descriptors(hid)) {
    if (dump.name.empty() || dump.vendor == 0x05AC) std::abort();
  }
  return 0;
}
