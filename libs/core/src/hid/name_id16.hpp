#pragma once

#include <cstdint>
#include <string_view>

namespace zx {

// A stable 16-bit id from a remote's name, used as its product id when the remote reports none: the low
// 16 bits of the CRC-32 of the trimmed, upper-cased ASCII part of the name; never 0 (1 instead).
uint16_t name_id16(std::string_view name);

}  // namespace zx
