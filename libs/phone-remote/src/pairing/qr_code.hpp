#pragma once

// Our own QR Code encoder for the pairing address: byte mode, level M, versions 1 to 10, and the SVG the
// Phone page shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

inline constexpr std::size_t kMaxQrBytes = 213;

struct QrSymbol {
  int version = 1;
  int mask = 0;
  int size = 21;                      // modules per side: 17 + 4 × version
  std::vector<std::uint8_t> modules;  // row by row, 1 dark
  bool dark(int row, int column) const { return modules[static_cast<std::size_t>(row * size + column)] != 0; }
};

// The smallest version at level M whose capacity holds `byte_count` bytes; nothing above version 10.
std::optional<int> qr_version_for(std::size_t byte_count);

// Encodes the bytes; nothing when they fit no version. `forced_mask` (0..7) skips the mask choice.
std::optional<QrSymbol> encode_qr(std::string_view bytes, std::optional<int> forced_mask = std::nullopt);

// The symbol with a four-module quiet zone as one line of SVG markup.
std::string qr_svg(const QrSymbol& symbol);

// The SVG of `text`, or "" when it is too long for version 10.
std::string qr_svg_for(std::string_view text);

}  // namespace zx
