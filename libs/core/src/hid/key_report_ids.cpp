/*
 * Decides which report ids of a parsed descriptor can deliver keyboard or consumer keys by
 * checking each field's page and usages; list_key_report_ids collects those ids in ascending
 * order.
 */
#include "hid/key_report_ids.hpp"

#include <algorithm>
#include <variant>
#include <vector>

namespace zx {
namespace {

constexpr uint32_t kLastKeyboardErrorUsage = 3;

bool field_carries_keys(const HidField& field) {
  // A field with no bits or no elements can carry nothing.
  if (field.report_size == 0 || field.report_count == 0) return false;
  const auto* list = std::get_if<std::vector<uint32_t>>(&field.usages);
  const auto* range = std::get_if<HidUsageRange>(&field.usages);
  const bool valid_range = range != nullptr && range->minimum <= range->maximum;
  if (field.usage_page == 12) return (list != nullptr && !list->empty()) || valid_range;
  // A keyboard field only counts when some usage lies above the error usages; e.g. a range of 0 to
  // 101 counts, while a list of 1, 2, 3 does not.
  if (field.usage_page == 7) {
    if (list != nullptr) {
      return std::ranges::any_of(*list, [](uint32_t usage) { return usage > kLastKeyboardErrorUsage; });
    }
    return valid_range && range->maximum > kLastKeyboardErrorUsage;
  }
  return false;
}

}  // namespace

bool report_has_key_fields(uint8_t /*report_id*/, std::span<const HidField> fields) {
  return std::ranges::any_of(fields, field_carries_keys);
}

std::set<uint8_t> list_key_report_ids(const HidReportMap& map) {
  std::set<uint8_t> ids;
  for (const auto& [report_id, fields] : map.fields) {
    if (report_has_key_fields(report_id, fields)) ids.insert(report_id);
  }
  return ids;
}

}  // namespace zx
