#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zx {

// "AA:BB:CC:DD:EE:FF" (the part before a "/", trimmed) as 6 bytes in HCI order, least significant first.
// Each part is hexadecimal with an optional leading "+", at least one digit, and fits 8 bits.
std::optional<std::array<std::uint8_t, 6>> parse_bd_address(std::string_view text);

// The bytes from the last to the first as upper-case hex joined by ":".
std::string format_bd_addr(std::span<const std::uint8_t, 6> address);

}  // namespace zx
