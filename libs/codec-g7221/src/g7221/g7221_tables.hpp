#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zx::g7221 {

inline constexpr int kFrameSamples = 320;
inline constexpr int kHalfFrame = kFrameSamples / 2;

// Tables shared read-only by every decoder, computed once per process on first use.
struct G7221Tables {
  // Sine window of the overlap-add: w[i] = sin((i + 0.5) pi / 640).
  std::array<double, kFrameSamples> window{};
  // Inverse transform matrix T[i][j], row-major (index i * 320 + j).
  std::vector<double> transform;

  // The same transform factored through a 160-point complex FFT (160 = 32 x 5); all angles in double.
  std::array<double, kHalfFrame> pre_cos{}, pre_sin{};    // before the FFT, by input pair
  std::array<double, kHalfFrame> post_cos{}, post_sin{};  // after the FFT, scale included
  std::array<double, kHalfFrame> mid_cos{}, mid_sin{};    // between the radix-32 and radix-5 passes
  std::array<double, 16> fft32_cos{}, fft32_sin{};
  std::array<double, 5> dft5_cos{}, dft5_sin{};
  std::array<std::uint8_t, 32> bit_reverse32{};

  // A region's standard deviation 2^(power / 2) for the clamped power indices -24..39.
  std::array<double, 64> deviation{};

  // Each vector index of each category split into its quantizer bins (first coefficient first).
  struct VectorBins {
    std::array<std::uint8_t, 5> bins{};
    std::uint8_t nonzero = 0;
  };
  std::array<std::vector<VectorBins>, 7> vector_bins;
};

// The process-wide tables; the first call builds them, safely when several threads decode at once.
const G7221Tables& g7221_tables();

}  // namespace zx::g7221
