#include "adpcm/upsample.hpp"

namespace zx::adpcm {

std::vector<std::int16_t> upsample_2x(std::span<const std::int16_t> samples,
                                      std::optional<std::int16_t> previous) {
  std::vector<std::int16_t> out;
  if (samples.empty()) return out;
  out.reserve(samples.size() * 2);
  // Sums of two 16-bit values fit an int; >> 1 on a negative int floors (arithmetic shift in C++20).
  int prev = previous.value_or(samples.front());
  for (const std::int16_t s : samples) {
    out.push_back(static_cast<std::int16_t>((prev + s) >> 1));
    out.push_back(s);
    prev = s;
  }
  return out;
}

}  // namespace zx::adpcm
