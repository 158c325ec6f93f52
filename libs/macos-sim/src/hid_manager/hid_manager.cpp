/*
 * Converts a HID number property to a 32-bit signed value, but only without loss: integers must be
 * in range, and floating values must be finite, whole and in range.
 */
#include "hid_manager/hid_manager.hpp"

#include <cmath>
#include <limits>

namespace zx {

std::optional<std::int32_t> hid_number_i32(const HidNumber& number) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (const auto* integer = std::get_if<std::int64_t>(&number.value)) {
    if (*integer < kMin || *integer > kMax) return std::nullopt;
    return static_cast<std::int32_t>(*integer);
  }
  const double real = std::get<double>(number.value);
  // For example, 3.0 gives 3, while 3.5, infinity or 3e10 give nothing.
  if (!std::isfinite(real) || std::trunc(real) != real || real < kMin || real > kMax) return std::nullopt;
  return static_cast<std::int32_t>(real);
}

}  // namespace zx
