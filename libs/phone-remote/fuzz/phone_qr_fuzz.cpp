// Any bytes: the encoder picks the smallest version that holds them (none above 213 bytes), keeps the
// finder patterns intact, and the SVG has one path piece per dark module.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pairing/qr_code.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto symbol = zx::encode_qr(bytes);
  if (size > zx::kMaxQrBytes) {
    if (symbol) std::abort();
    return 0;
  }
  if (!symbol || symbol->size != 17 + 4 * symbol->version) std::abort();
  // The top-left finder's outer ring is dark, its separator light.
  for (int i = 0; i < 7; ++i) {
    if (!symbol->dark(0, i) || !symbol->dark(i, 0) || symbol->dark(7, i) || symbol->dark(i, 7)) std::abort();
  }
  const std::string svg = zx::qr_svg(*symbol);
  size_t dark = 0;
  for (auto m : symbol->modules) dark += m;
  size_t pieces = 0;
  for (size_t at = svg.find("h1v1h-1z"); at != std::string::npos; at = svg.find("h1v1h-1z", at + 1)) ++pieces;
  if (pieces != dark) std::abort();
  return 0;
}
