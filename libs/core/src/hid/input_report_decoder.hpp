#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "hid/hid_report_map.hpp"

namespace zx {

// Turns one input report into key transitions against the keys this report id held before: releases
// first, then presses, each group in ascending key-id order. An empty list means nothing changed or the
// report was ignored (unknown report id, keyboard phantom state). The report begins with the report id
// byte when the map uses report ids. Updates map.held unless the result is an error or ignored.
std::expected<std::vector<HidKeyEvent>, HidError> decode_input_report(HidReportMap& map,
                                                                      std::span<const uint8_t> report);

}  // namespace zx
