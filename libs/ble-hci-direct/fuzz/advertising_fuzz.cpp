// Any bytes as an HCI event during a scan: the reports found go through the device table, whose results
// are always listed by the rule (score 0..2, a name, best first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "collector/ble_scan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> event(data, size);
  zx::ScanTable table;
  for (const auto& report : zx::parse_advertising_reports(event)) {
    if (report.data.size() + 9 > size) std::abort();
    table.merge(report);
  }
  (void)zx::parse_advertising_data(event);
  const auto results = table.results();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].score > 2 || results[i].name.empty()) std::abort();
    if (i > 0 && results[i - 1].score < results[i].score) std::abort();
  }
  return 0;
}
