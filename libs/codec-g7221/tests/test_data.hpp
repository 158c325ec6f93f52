#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Shared helpers of the decoder tests: the reference vectors in the project's data folder, PCM files
// and SNR.
namespace zx::g7221::testing {

inline std::string vectors_dir() {
  return std::string(ZX_SOURCE_DIR) + "/data/g7221/vectors";
}

// The whole file. A missing data file ends the test with a failure naming it (GoogleTest reports the
// exception), rather than letting it run on empty data.
inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing data file " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::int16_t> read_pcm(const std::string& path) {
  const auto bytes = read_bytes(path);
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return out;
}

// Signal-to-noise ratio of `test` against `reference` in dB, after an optional least-squares gain.
template <typename A, typename B>
double snr_db(const A& reference, const B& test, bool fit_gain = false) {
  double cross = 0.0, test_energy = 0.0, signal = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    cross += double(reference[i]) * double(test[i]);
    test_energy += double(test[i]) * double(test[i]);
    signal += double(reference[i]) * double(reference[i]);
  }
  const double gain = fit_gain && test_energy > 0.0 ? cross / test_energy : 1.0;
  double noise = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const double d = double(reference[i]) - gain * double(test[i]);
    noise += d * d;
  }
  return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

}  // namespace zx::g7221::testing
