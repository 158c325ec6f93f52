#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "hid/hid_report_map.hpp"

namespace zx {

// Limits of one Input item; anything larger is refused as FieldTooLarge.
inline constexpr uint64_t kHidMaxReportSize = 32;
inline constexpr uint64_t kHidMaxReportCount = 1024;
inline constexpr uint64_t kHidMaxFieldBits = 8192;

// One pass over a HID report descriptor. The map's held set starts empty; a failure leaves no partial map.
std::expected<HidReportMap, HidError> parse_report_descriptor(std::span<const uint8_t> descriptor);

// The total input bits declared for a report id, if it has any Input item.
std::optional<uint64_t> lookup_report_field(const HidReportMap& map, uint8_t report_id);

}  // namespace zx
