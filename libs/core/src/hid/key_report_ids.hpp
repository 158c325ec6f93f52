#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "hid/hid_report_map.hpp"

namespace zx {

// True when one of the report's fields can deliver keyboard (page 7, above the error usages 1-3) or
// consumer (page 12) keys. Button fields (page 9) never count.
bool report_has_key_fields(uint8_t report_id, std::span<const HidField> fields);

// The report ids, ascending, whose fields pass report_has_key_fields.
std::set<uint8_t> list_key_report_ids(const HidReportMap& map);

}  // namespace zx
