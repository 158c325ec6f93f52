#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "remote_events/hid_key_event.hpp"

namespace zx {

// An inclusive usage range from a Usage Minimum / Usage Maximum pair; only made when maximum >= minimum.
struct HidUsageRange {
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  bool operator==(const HidUsageRange&) const = default;
};

// The usages of one input field: the listed Usage values (page part of 4-byte usages kept), or a range.
using HidUsages = std::variant<std::vector<uint32_t>, HidUsageRange>;

// One Input item that can carry keys (data, on page 7, 9 or 12).
struct HidField {
  HidUsages usages;
  uint64_t bit_offset = 0;  // from the first bit after the report id byte
  uint64_t report_size = 0;
  uint64_t report_count = 0;
  uint32_t usage_page = 0;
  int32_t logical_minimum = 0;
  bool is_variable = false;
  bool operator==(const HidField&) const = default;
};

// What a report descriptor tells about its input reports, plus the keys each report id last held down.
struct HidReportMap {
  std::map<uint8_t, std::vector<HidField>> fields;
  std::map<uint8_t, uint64_t> report_bits;
  std::set<std::pair<uint8_t, std::string>> held;
  std::set<std::pair<uint32_t, uint32_t>>
      collections;  // (usage page, usage) of top-level Application collections
  std::set<uint32_t> pages;
  bool uses_report_ids = false;
};

// Failure kinds of descriptor parsing, report decoding and report-map ingest. Callers drop the input.
enum class HidError {
  TruncatedLongItem,
  TruncatedShortItem,
  PopWithoutPush,
  FieldTooLarge,
  EmptyReport,
  NoKeyUsages,
};

}  // namespace zx
