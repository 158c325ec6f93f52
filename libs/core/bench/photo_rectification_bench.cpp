// Rectifying a large photo: a 4000 × 3000 picture with a perspective selection, capped at 1600 pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "photo/photo_rectification.hpp"

namespace {

void BM_RectifyLargePhoto(benchmark::State& state) {
  const std::uint32_t w = 4000, h = 3000;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  // Each byte is bits 24 to 31 of the index times a large odd constant, so pixel values vary
  // across the picture.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  // The corners run clockwise from top left, and all lie inside the 4000 × 3000 picture.
  const std::array<zx::Point2, 4> corners = {zx::Point2{400, 300}, {3700, 150}, {3900, 2800}, {200, 2900}};
  for (auto _ : state) {
    auto photo = zx::rectify_photo(rgba, w, h, corners);
    if (!photo) state.SkipWithError("rectification failed");
    benchmark::DoNotOptimize(photo);
  }
}
BENCHMARK(BM_RectifyLargePhoto)->Unit(benchmark::kMillisecond);

}  // namespace
