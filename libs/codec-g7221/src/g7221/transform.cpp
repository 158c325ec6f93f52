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

  for (int k1 = 0; k1 < 32; ++k1) {
    for (int k2 = 0; k2 < 5; ++k2) {
      double zr = 0.0;
      double zi = 0.0;
      for (int n2 = 0; n2 < 5; ++n2) {
        const int m = (n2 * k2) % 5;
        zr += re[n2][k1] * t.dft5_cos[m] - im[n2][k1] * t.dft5_sin[m];
        zi += re[n2][k1] * t.dft5_sin[m] + im[n2][k1] * t.dft5_cos[m];
      }
      const int k = k1 + 32 * k2;
      out[2 * k] = zr * t.post_cos[k] - zi * t.post_sin[k];
      out[kFrameSamples - 1 - 2 * k] = -(zr * t.post_sin[k] + zi * t.post_cos[k]);
    }
  }
}

void overlap_add(const G7221Tables& tables, std::span<const double, kFrameSamples> y,
                 std::span<double, kHalfFrame> old_samples, std::span<std::int16_t, kFrameSamples> out) {
  const auto& w = tables.window;
  const auto finish = [](double value) {
    // nearbyint rounds ties to even in the default rounding mode.
    const double clamped = std::clamp(std::nearbyint(value), -32768.0, 32767.0);
    return static_cast<std::int16_t>(static_cast<int>(clamped) & ~3);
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
