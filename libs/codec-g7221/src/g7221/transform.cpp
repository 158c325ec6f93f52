#include "g7221/transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zx::g7221 {

void inverse_transform_matrix(const G7221Tables& tables, std::span<const double, kFrameSamples> coefficients,
                              std::span<double, kFrameSamples> out) {
  for (int i = 0; i < kFrameSamples; ++i) {
    const double* row = tables.transform.data() + static_cast<std::size_t>(i) * kFrameSamples;
    double sum = 0.0;
    for (int j = 0; j < kFrameSamples; ++j) {
      sum += row[j] * coefficients[j];
    }
    out[i] = sum;
  }
}

void inverse_transform(const G7221Tables& t, std::span<const double, kFrameSamples> x,
                       std::span<double, kFrameSamples> out) {
  // The transform is a scaled DCT-IV. Pairs (x[2n], x[319 - 2n]) form 160 complex values that are
  // rotated, put through a 160-point FFT (five 32-point FFTs, then 32 five-point DFTs) and rotated back.
  std::array<std::array<double, 32>, 5> re{};
  std::array<std::array<double, 32>, 5> im{};
  for (int n = 0; n < kHalfFrame; ++n) {
    const double a = x[2 * n];
    const double b = x[kFrameSamples - 1 - 2 * n];
    const int n1 = n / 5;
    const int n2 = n % 5;
    const int slot = t.bit_reverse32[n1];
    re[n2][slot] = a * t.pre_cos[n] - b * t.pre_sin[n];
    im[n2][slot] = a * t.pre_sin[n] + b * t.pre_cos[n];
  }

  for (int n2 = 0; n2 < 5; ++n2) {
    double* r = re[n2].data();
    double* q = im[n2].data();
    for (int len = 2; len <= 32; len <<= 1) {
      const int half = len / 2;
      const int stride = 32 / len;
      for (int start = 0; start < 32; start += len) {
        for (int j = 0; j < half; ++j) {
          const double wc = t.fft32_cos[j * stride];
          const double ws = t.fft32_sin[j * stride];
          const int u = start + j;
          const int v = u + half;
          const double vr = r[v] * wc - q[v] * ws;
          const double vi = r[v] * ws + q[v] * wc;
          r[v] = r[u] - vr;
          q[v] = q[u] - vi;
          r[u] += vr;
          q[u] += vi;
        }
      }
    }
    if (n2 > 0) {
      for (int k1 = 0; k1 < 32; ++k1) {
        const double wc = t.mid_cos[n2 * 32 + k1];
        const double ws = t.mid_sin[n2 * 32 + k1];
        const double vr = r[k1] * wc - q[k1] * ws;
        const double vi = r[k1] * ws + q[k1] * wc;
        r[k1] = vr;
        q[k1] = vi;
      }
    }
  }

  // Five-point DFTs across the five sub-FFTs, each output rotated back into two transform values.
  const double c1 = t.dft5_cos[1], c2 = t.dft5_cos[2];
  const double s1 = -t.dft5_sin[1], s2 = -t.dft5_sin[2];  // sin(2 pi / 5), sin(4 pi / 5)
  for (int k1 = 0; k1 < 32; ++k1) {
    const double x0r = re[0][k1], x0i = im[0][k1];
    const double t1r = re[1][k1] + re[4][k1], t1i = im[1][k1] + im[4][k1];
    const double t2r = re[2][k1] + re[3][k1], t2i = im[2][k1] + im[3][k1];
    const double t3r = re[1][k1] - re[4][k1], t3i = im[1][k1] - im[4][k1];
    const double t4r = re[2][k1] - re[3][k1], t4i = im[2][k1] - im[3][k1];
    const double a1r = x0r + c1 * t1r + c2 * t2r, a1i = x0i + c1 * t1i + c2 * t2i;
    const double a2r = x0r + c2 * t1r + c1 * t2r, a2i = x0i + c2 * t1i + c1 * t2i;
    const double b1r = s1 * t3r + s2 * t4r, b1i = s1 * t3i + s2 * t4i;
    const double b2r = s2 * t3r - s1 * t4r, b2i = s2 * t3i - s1 * t4i;
    const std::array<double, 5> zr = {x0r + t1r + t2r, a1r + b1i, a2r + b2i, a2r - b2i, a1r - b1i};
    const std::array<double, 5> zi = {x0i + t1i + t2i, a1i - b1r, a2i - b2r, a2i + b2r, a1i + b1r};
    for (int k2 = 0; k2 < 5; ++k2) {
      const int k = k1 + 32 * k2;
      out[2 * k] = zr[k2] * t.post_cos[k] - zi[k2] * t.post_sin[k];
      out[kFrameSamples - 1 - 2 * k] = -(zr[k2] * t.post_sin[k] + zi[k2] * t.post_cos[k]);
    }
  }
}

void overlap_add(const G7221Tables& tables, std::span<const double, kFrameSamples> y,
                 std::span<double, kHalfFrame> old_samples, std::span<std::int16_t, kFrameSamples> out) {
  const auto& w = tables.window;
  const auto finish = [](double value) {
    // Clamping first keeps the value small enough for the rounding trick: adding and removing 1.5 x 2^52
    // leaves the nearest integer, ties to even, in the default rounding mode, without a library call
    // per sample. Clamped bounds are integers, so clamping before or after rounding gives the same result.
    constexpr double kRoundingShift = 6755399441055744.0;
    const double clamped = std::clamp(value, -32768.0, 32767.0);
    const double rounded = (clamped + kRoundingShift) - kRoundingShift;
    return static_cast<std::int16_t>(static_cast<int>(rounded) & ~3);
  };
  for (int i = 0; i < kHalfFrame; ++i) {
    out[i] = finish(w[kFrameSamples - 1 - i] * old_samples[i] + w[i] * y[kHalfFrame - 1 - i]);
    out[kHalfFrame + i] =
        finish(w[kHalfFrame + i] * y[i] - w[kHalfFrame - 1 - i] * old_samples[kHalfFrame - 1 - i]);
  }
  for (int i = 0; i < kHalfFrame; ++i) {
    old_samples[i] = y[kHalfFrame + i];
  }
}

}  // namespace zx::g7221
