#pragma once

// The default window icon: 32 x 32 RGBA pixels rendered from the application icon at build time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zx {

inline constexpr std::uint32_t kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

extern const std::array<std::uint8_t, kWindowIconBytes> kWindowIconRgba;

}  // namespace zx
