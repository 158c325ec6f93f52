/*
 * Builds, once per process, every table the decoder reads: the overlap-add window, the dense
 * transform matrix, the rotation and FFT factors of the factored transform, the deviation per
 * power index, and each category's vector indices split into bins.
 */
#include "g7221/g7221_tables.hpp"

#include <cmath>
#include <numbers>

#include "g7221/standard_tables.hpp"

namespace zx::g7221 {

namespace {

// pi / 320 and the transform gain, written out so every build computes the same matrix.
constexpr double kAngleStep = 0.009817477042468103;
constexpr double kTransformGain = 1.7888543819998317;

G7221Tables build_tables() {
  constexpr double pi = std::numbers::pi;
  G7221Tables t;
  for (int i = 0; i < kFrameSamples; ++i) {
    // The window rises from sin(0.5 pi / 640), near 0, at i = 0 to sin(319.5 pi / 640), near 1, at
    // i = 319.
    t.window[i] = std::sin((i + 0.5) * pi / 640.0);
  }
  t.transform.resize(static_cast<std::size_t>(kFrameSamples) * kFrameSamples);
  for (int i = 0; i < kFrameSamples; ++i) {
    for (int j = 0; j < kFrameSamples; ++j) {
      t.transform[static_cast<std::size_t>(i) * kFrameSamples + j] =
          std::cos((j + 0.5) * ((i + 0.5) * kAngleStep)) * kTransformGain;
    }
  }

  constexpr double n = kFrameSamples;
  for (int k = 0; k < kHalfFrame; ++k) {
    const double pre = -pi * (4.0 * k + 1.0) / (4.0 * n);
    t.pre_cos[k] = std::cos(pre);
    t.pre_sin[k] = std::sin(pre);
    const double post = -pi * k / n;
    t.post_cos[k] = std::cos(post) * kTransformGain;
    t.post_sin[k] = std::sin(post) * kTransformGain;
  }
  for (int n2 = 0; n2 < 5; ++n2) {
    for (int k1 = 0; k1 < 32; ++k1) {
      const double angle = -2.0 * pi * n2 * k1 / kHalfFrame;
      t.mid_cos[n2 * 32 + k1] = std::cos(angle);
      t.mid_sin[n2 * 32 + k1] = std::sin(angle);
    }
  }
  for (int m = 0; m < 16; ++m) {
    t.fft32_cos[m] = std::cos(-2.0 * pi * m / 32.0);
    t.fft32_sin[m] = std::sin(-2.0 * pi * m / 32.0);
  }
  for (int m = 0; m < 5; ++m) {
    t.dft5_cos[m] = std::cos(-2.0 * pi * m / 5.0);
    t.dft5_sin[m] = std::sin(-2.0 * pi * m / 5.0);
  }
  for (int i = 0; i < 32; ++i) {
    int r = 0;
    for (int b = 0; b < 5; ++b) {
      // Reverses the five index bits: 1 (00001) becomes 16 (10000), and 6 (00110) becomes 12
      // (01100).
      r |= ((i >> b) & 1) << (4 - b);
    }
    t.bit_reverse32[i] = static_cast<std::uint8_t>(r);
  }
  for (int power = -24; power <= 39; ++power) {
    // Power 0 gives 1, power 2 gives 2, and power -24 gives 2^-12.
    t.deviation[power + 24] = std::exp2(power / 2.0);
  }
  for (int category = 0; category < 7; ++category) {
    const int dimension = kVectorDimension[category];
    const int base = kMaxBin[category] + 1;
    int count = 1;
    // A vector index is a base-(max bin + 1) number with one digit per coefficient, so count =
    // base^dimension.
    for (int k = 0; k < dimension; ++k) count *= base;
    t.vector_bins[category].resize(count);
    for (int index = 0; index < count; ++index) {
      auto& entry = t.vector_bins[category][index];
      for (int k = dimension - 1, rest = index; k >= 0; --k, rest /= base) {
        // Digits are taken from the last coefficient backwards. With base 3 and dimension 2, index
        // 5 splits into bins {1, 2} with nonzero 2.
        entry.bins[k] = static_cast<std::uint8_t>(rest % base);
        entry.nonzero = static_cast<std::uint8_t>(entry.nonzero + (entry.bins[k] != 0));
      }
    }
  }
  return t;
}

}  // namespace

const G7221Tables& g7221_tables() {
  // A function-local static is initialised exactly once, even with concurrent first calls.
  static const G7221Tables tables = build_tables();
  return tables;
}

}  // namespace zx::g7221
