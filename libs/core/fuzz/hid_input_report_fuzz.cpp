// A descriptor followed by a series of input reports. The first two bytes give the descriptor length
// (little-endian, taken modulo the input); then each report is a length byte and that many bytes, cut
// short at the end of the input. Checks the decoder's promises: releases before presses, each group in
// ascending key order, the held set equal to what the events say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "hid/input_report_decoder.hpp"
#include "hid/report_descriptor.hpp"

namespace {

void check(const std::vector<zx::HidKeyEvent>& events) {
  bool seen_press = false;
  const std::string* last = nullptr;
  for (const auto& event : events) {
    if (event.pressed && !seen_press) {
      seen_press = true;
      last = nullptr;
    }
    if (!event.pressed && seen_press) std::abort();
    if (last != nullptr && !(*last < event.key_id)) std::abort();
    last = &event.key_id;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t rest = size - 2;
  const size_t descriptor_size = rest == 0 ? 0 : (data[0] | (data[1] << 8)) % (rest + 1);
  auto map = zx::parse_report_descriptor(std::span<const uint8_t>(data + 2, descriptor_size));
  if (!map) return 0;

  std::set<std::pair<uint8_t, std::string>> expected;
  size_t pos = 2 + descriptor_size;
  while (pos < size) {
    const size_t length = std::min<size_t>(data[pos], size - pos - 1);
    const std::span<const uint8_t> report(data + pos + 1, length);
    pos += 1 + length;
    const auto events = zx::decode_input_report(*map, report);
    if (!events) continue;
    check(*events);
    const uint8_t report_id = map->uses_report_ids && !report.empty() ? report[0] : 0;
    for (const auto& event : *events) {
      if (event.pressed) {
        if (!expected.emplace(report_id, event.key_id).second) std::abort();
      } else if (expected.erase({report_id, event.key_id}) != 1) {
        std::abort();
      }
    }
    if (expected != map->held) std::abort();
  }
  return 0;
}
