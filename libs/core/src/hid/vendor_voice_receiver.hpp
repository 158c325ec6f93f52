#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zx {

// True when a remote's name and report map are those of the vendor voice receiver family: the name (at
// least 8 bytes once trimmed, with an underscore) plus either a known report map or its layout (keyboard
// and consumer collections, vendor reports 0xF8 and 0xFC of 160 bits and 0xF9 of 8 bits).
bool is_vendor_voice_receiver(std::string_view name, std::span<const uint8_t> descriptor);

}  // namespace zx
