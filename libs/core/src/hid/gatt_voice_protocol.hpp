#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "model/library.hpp"

namespace zx {

// The voice protocol a Bluetooth LE HID remote speaks, judged after GATT discovery from its name, its
// report map, the report ids of its input reports and whether the Android TV voice service is complete.
std::optional<VoiceProtocol> classify_gatt_hid_map(std::string_view name, std::span<const uint8_t> report_map,
                                                   const std::set<uint8_t>& input_report_ids,
                                                   bool has_atv_voice_service);

}  // namespace zx
