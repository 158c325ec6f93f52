#pragma once

// Test-only composer of plain G.722.1 frames: random envelopes and rate control, vector codes taken by
// walking the decoder's own trees with random bits, random sign bits and all-ones padding. It records
// what a decoder must read back, so parsing can be checked exactly and other decoders compared.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "g7221/categorize.hpp"
#include "g7221/g7221_tables.hpp"
#include "g7221/standard_tables.hpp"

namespace zx::g7221::testing {

inline constexpr std::size_t kComposedFrameBytes = 40;
inline constexpr std::size_t kComposedFrameBits = kComposedFrameBytes * 8;

struct ComposedFrame {
  std::array<std::uint8_t, kComposedFrameBytes> bytes{};
  std::array<int, kRegions> power{};
  int rate_control = 0;
  std::array<int, kRegions> categories{};  // after rate control and running out
  // Vector-coded coefficients; regions of categories 5 to 7 also get noise in the decoder.
  std::array<double, kFrameSamples> coded{};
  bool ran_out = false;
  bool expect_bad = false;
};

enum class EnvelopeStyle {
  kAnyValid,   // any powers the frame check accepts
  kLoudQuiet,  // a few loud regions over a quiet floor, so noise fill carries little of the energy
};

// The code of a leaf of `tree`: the bits from the root, found depth first.
inline bool path_to(std::span<const TreeNode> tree, int node, int leaf, std::vector<unsigned>& path) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const int next = tree[node][bit];
    path.push_back(bit);
    if (next <= 0 ? -next == leaf : path_to(tree, next, leaf, path)) return true;
    path.pop_back();
  }
  return false;
}

// The envelope's bits for the given region powers (region 0 in -7..24, steps in -12..11).
inline std::vector<unsigned> envelope_bits(const std::array<int, kRegions>& power) {
  std::vector<unsigned> bits;
  for (int i = 4; i >= 0; --i) bits.push_back((static_cast<unsigned>(power[0] + 7) >> i) & 1U);
  for (int region = 1; region < kRegions; ++region) {
    path_to(kPowerTrees[region], 0, power[region] - power[region - 1] + 12, bits);
  }
  return bits;
}

class FrameComposer {
 public:
  explicit FrameComposer(std::uint64_t seed) : rng_(seed) {}

  // A frame with the given rate control; it may run out of bits.
  ComposedFrame compose(EnvelopeStyle style, int rate_control) {
    ComposedFrame frame;
    frame.rate_control = rate_control;
    frame.power = random_envelope(style);
    compose_into(frame);
    return frame;
  }

  // Like an encoder: the lowest rate control from a random start whose frame fits (15 at worst).
  ComposedFrame compose_fitting(EnvelopeStyle style) {
    ComposedFrame frame;
    frame.power = random_envelope(style);
    for (int rate_control = static_cast<int>(below(4));; ++rate_control) {
      frame.rate_control = rate_control;
      compose_into(frame);
      if (!frame.ran_out || rate_control == 15) return frame;
    }
  }

  std::uint64_t below(std::uint64_t bound) { return rng_() % bound; }

 private:
  struct Writer {
    std::array<std::uint8_t, kComposedFrameBytes>* bytes;
    std::size_t position = 0;
    std::size_t remaining() const { return kComposedFrameBits - position; }
    void put(unsigned bit) {
      if (bit) (*bytes)[position >> 3] |= static_cast<std::uint8_t>(0x80 >> (position & 7));
      ++position;
    }
    void put(unsigned value, int count) {
      for (int i = count - 1; i >= 0; --i) put((value >> i) & 1U);
    }
  };

  std::array<int, kRegions> random_envelope(EnvelopeStyle style) {
    std::array<int, kRegions> power{};
    for (int region = 0; region < kRegions; ++region) {
      int target = 0;
      if (style == EnvelopeStyle::kAnyValid) {
        target = -15 + static_cast<int>(below(40));
      } else {
        const bool loud = below(100) < 35;
        target = loud ? 14 + static_cast<int>(below(10)) : -15 + static_cast<int>(below(8));
      }
      if (region == 0) {
        power[0] = std::clamp(target, -7, 24);  // five raw bits minus 7
      } else {
        power[region] = std::clamp(target, power[region - 1] - 12, power[region - 1] + 11);
      }
    }
    return power;
  }

  void compose_into(ComposedFrame& frame) {
    frame.bytes.fill(0);
    frame.coded.fill(0.0);
    frame.ran_out = false;
    Writer out{&frame.bytes};

    for (unsigned bit : envelope_bits(frame.power)) out.put(bit);
    out.put(static_cast<unsigned>(frame.rate_control), 4);

    const auto categorization =
        *g7221_categorize(std::span<const int, kRegions>(frame.power), static_cast<int>(out.remaining()));
    frame.categories = categorization.categories;
    for (int i = 0; i < frame.rate_control; ++i) ++frame.categories[categorization.balances[i]];

    for (int region = 0; region < kRegions; ++region) {
      const int category = frame.categories[region];
      if (frame.ran_out || category == kNoiseCategory) {
        frame.categories[region] = frame.ran_out ? kNoiseCategory : category;
        continue;
      }
      const double deviation = std::exp2(frame.power[region] / 2.0);
      const int dimension = kVectorDimension[category];
      const int base = kMaxBin[category] + 1;
      for (int vector = 0; vector < kNumberOfVectors[category] && !frame.ran_out; ++vector) {
        // A random walk picks each code with the probability its length implies, like real audio.
        int node = 0;
        int leaf = -1;
        while (leaf < 0) {
          if (out.remaining() == 0) {
            frame.ran_out = true;
            break;
          }
          const unsigned bit = static_cast<unsigned>(below(2));
          out.put(bit);
          const int next = kVectorTrees[category][node][bit];
          if (next <= 0)
            leaf = -next;
          else
            node = next;
        }
        if (frame.ran_out) break;
        std::array<int, 5> bins{};
        for (int k = dimension - 1, index = leaf; k >= 0; --k, index /= base) bins[k] = index % base;
        const auto nonzero = static_cast<std::size_t>(
            std::count_if(bins.begin(), bins.begin() + dimension, [](int b) { return b != 0; }));
        if (out.remaining() < nonzero) {
          frame.ran_out = true;
          break;
        }
        for (int k = 0; k < dimension; ++k) {
          double value = kCentroidsQ12[category][bins[k]] / 4096.0 * deviation;
          if (bins[k] != 0) {
            const unsigned sign = static_cast<unsigned>(below(2));
            out.put(sign);
            if (sign == 0) value = -value;
          }
          frame.coded[region * kRegionSize + vector * dimension + k] = value;
        }
      }
      if (frame.ran_out) {
        std::fill_n(frame.coded.begin() + region * kRegionSize, kRegionSize, 0.0);
        frame.categories[region] = kNoiseCategory;
      }
    }
    while (out.remaining() > 0) out.put(1U);
    frame.expect_bad = frame.ran_out && frame.rate_control != 15;
  }

  std::mt19937_64 rng_;
};

}  // namespace zx::g7221::testing
