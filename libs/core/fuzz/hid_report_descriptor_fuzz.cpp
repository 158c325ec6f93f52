// Arbitrary bytes as a HID report descriptor: parsing and the questions asked of a parsed map must never
// crash or read out of bounds, whatever the sizes, counts, Push/Pop depth or collection balance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hid/gatt_key_decoder.hpp"
#include "hid/key_report_ids.hpp"
#include "hid/report_descriptor.hpp"
#include "hid/vendor_voice_receiver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto map = zx::parse_report_descriptor(bytes);
  if (map) {
    for (const auto& [report_id, fields] : map->fields) {
      for (const zx::HidField& field : fields) {
        if (field.report_size > zx::kHidMaxReportSize || field.report_count > zx::kHidMaxReportCount)
          std::abort();
      }
      (void)zx::report_has_key_fields(report_id, fields);
    }
    (void)zx::list_key_report_ids(*map);
  }
  (void)zx::is_vendor_voice_receiver("RC_VOICE_01", bytes);
  (void)zx::ingest_gatt_report_map(bytes);
  return 0;
}
