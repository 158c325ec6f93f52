/*
 * Decodes G.722.1 frames. Parsing reads a 5-bit first power and tree-coded power steps for the
 * other regions, then a 4-bit rate control. It derives each region's category from the
 * categorizer's balance list, then decodes vectors or fills noise region by region and checks the
 * frame. Decoding commits the noise seeds only after a successful parse, picks either the frame or
 * concealed coefficients, and runs the inverse transform and overlap-add, which carries
 * old_samples into the next frame. Receiver frames are unscrambled first and then take the same
 * path.
 */
#include "g7221/decoder.hpp"

#include <algorithm>
#include <cmath>

#include "g7221/bit_reader.hpp"
#include "g7221/messages.hpp"
#include "g7221/standard_tables.hpp"
#include "g7221/transform.hpp"

namespace zx::g7221 {

namespace {

constexpr int kFirstPowerBits = 5;
constexpr int kPowerAdjustment = 7;
constexpr int kControlBits = 4;
constexpr int kMaxRateControl = 15;
constexpr int kGoodPowerMin = -15;
constexpr int kGoodPowerMax = 24;
// Noise amplitudes relative to the region's standard deviation for categories 5, 6 and 7.
constexpr std::array<double, 3> kNoiseFactor = {0.17678, 0.25, 0.70711};

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// Adds seeds[0] and seeds[3] modulo 2^16, adds one more when the top bit is set, then shifts the
// seeds along. Starting from {1,1,1,1}, the words are 2 then 3, and the seeds become {3,2,1,1}.
std::uint16_t next_noise_word(std::array<std::uint16_t, 4>& seeds) {
  auto word = static_cast<std::uint16_t>(seeds[0] + seeds[3]);
  if ((word & 0x8000U) != 0) {
    word = static_cast<std::uint16_t>(word + 1);
  }
  seeds[3] = seeds[2];
  seeds[2] = seeds[1];
  seeds[1] = seeds[0];
  seeds[0] = word;
  return word;
}

double standard_deviation(const G7221Tables& tables, int power) {
  // Powers are clamped to -24..39 and offset into the 64-entry table, so a power of 50 reads index
  // 63.
  return tables.deviation[std::clamp(power, -24, 39) + 24];
}

// Walks a tree bit by bit to its leaf. No value when the bits run out first.
struct Walk {
  bool ran_out = false;
  bool bad_node = false;
  int leaf = 0;
};

Walk walk_tree(G7221BitReader& reader, std::span<const TreeNode> tree) {
  std::size_t node = 0;
  for (;;) {
    const auto bit = read_g7221_bits(reader, 1);
    if (!bit) {
      return {.ran_out = true};
    }
    // A positive entry is the next node. Zero or a negative entry is a leaf whose value is the
    // entry negated, so a child can never point back to the root, node 0.
    const int next = tree[node][*bit];
    if (next <= 0) {
      return {.leaf = -next};
    }
    if (static_cast<std::size_t>(next) >= tree.size()) {
      return {.bad_node = true};
    }
    node = static_cast<std::size_t>(next);
  }
}

std::expected<void, std::string> read_envelope(G7221BitReader& reader, std::array<int, kRegions>& power) {
  const auto first = read_g7221_bits(reader, kFirstPowerBits);
  if (!first) {
    return fail(messages::kTruncatedEnvelope);
  }
  // Five bits give 0..31, so the first region's power lies in -7..24.
  power[0] = static_cast<int>(*first) - kPowerAdjustment;
  for (int region = 1; region < kRegions; ++region) {
    const auto& tree = kPowerTrees[region];
    std::size_t node = 0;
    int next = 0;
    do {
      // Keep a bit for each region still to come and the four control bits.
      if (reader.remaining() < static_cast<std::size_t>(18 - region)) {
        return fail(messages::kTruncatedEnvelope);
      }
      // The check above leaves at least one bit, so the optional always has a value here.
      const unsigned bit = *read_g7221_bits(reader, 1);
      next = tree[node][bit];
      if (next > 0) {
        if (static_cast<std::size_t>(next) >= tree.size()) {
          return fail(messages::kInvalidEnvelopeNode);
        }
        node = static_cast<std::size_t>(next);
      }
    } while (next > 0);
    // The leaf is zero or more, so the power changes by leaf - 12: leaf 12 keeps it, and leaf 0
    // lowers it by 12.
    power[region] = power[region - 1] - next - 12;
  }
  return {};
}

enum class RegionResult { kDecoded, kRanOut };

// Reads one region's vectors into `out`. Fails only on a damaged table.
std::expected<RegionResult, std::string> read_region_vectors(const G7221Tables& tables,
                                                             G7221BitReader& reader, int category,
                                                             double deviation,
                                                             std::span<double, kRegionSize> out) {
  const auto tree = kVectorTrees[category];
  const auto& split = tables.vector_bins[category];
  const int dimension = kVectorDimension[category];
  const auto& centroids = kCentroidsQ12[category];
  // Centroids are in Q12, so dividing by 4096 and multiplying by the region's deviation gives the
  // coefficient's amplitude.
  const double scale = deviation * (1.0 / 4096.0);
  for (int vector = 0; vector < kNumberOfVectors[category]; ++vector) {
    const Walk walk = walk_tree(reader, tree);
    if (walk.bad_node) {
      return fail(messages::kInvalidVectorNode);
    }
    if (walk.ran_out) {
      return RegionResult::kRanOut;
    }
    // An index beyond the last whole set of digits would need a first bin above the category's maximum.
    if (static_cast<std::size_t>(walk.leaf) >= split.size()) {
      return fail(messages::kInvalidQuantizerBin);
    }
    const auto& entry = split[walk.leaf];
    // Each nonzero bin needs one sign bit. Checking for them all up front means a vector is either
    // read whole or its sign bits are left untouched.
    if (reader.remaining() < entry.nonzero) {
      return RegionResult::kRanOut;
    }
    double* coefficient = out.data() + vector * dimension;
    for (int k = 0; k < dimension; ++k) {
      const int bin = entry.bins[k];
      double value = centroids[bin] * scale;
      // A zero sign bit negates the value. Zero bins read no bit.
      if (bin != 0 && *read_g7221_bits(reader, 1) == 0) {
        value = -value;
      }
      coefficient[k] = value;
    }
  }
  return RegionResult::kDecoded;
}

void fill_noise(std::array<std::uint16_t, 4>& seeds, int category, double deviation,
                std::span<double, kRegionSize> out) {
  // Categories 5, 6 and 7 map to factors 0, 1 and 2.
  const double amplitude = kNoiseFactor[category - 5] * deviation;
  // Indexed by the noise bit, so the random signs cost no mispredicted branches.
  const std::array<double, 2> signed_amplitude = {-amplitude, amplitude};
  const bool everything = category == kNoiseCategory;
  for (int half = 0; half < 2; ++half) {
    unsigned word = next_noise_word(seeds);
    double* value = out.data() + half * (kRegionSize / 2);
    for (int k = 0; k < kRegionSize / 2; ++k) {
      const bool fill = everything || value[k] == 0.0;
      value[k] = fill ? signed_amplitude[word & 1U] : value[k];
      // Each filled value uses one bit of the word. At most 10 values per half means at most 10 of
      // the word's 16 bits are used.
      word >>= static_cast<unsigned>(fill);
    }
  }
}

}  // namespace

std::expected<G7221Frame, std::string> parse_g7221_frame(std::span<const std::uint8_t> bits,
                                                         std::array<std::uint16_t, 4>& noise_seeds) {
  const G7221Tables& tables = g7221_tables();
  G7221BitReader reader(bits);
  G7221Frame frame;

  if (auto envelope = read_envelope(reader, frame.power); !envelope) {
    return std::unexpected(std::move(envelope.error()));
  }
  const auto control = read_g7221_bits(reader, kControlBits);
  if (!control) {
    return fail(messages::kTruncatedControl);
  }
  frame.rate_control = static_cast<int>(*control);

  // The categorizer is given only the bits left after the envelope and the control bits.
  auto categorization =
      g7221_categorize(std::span<const int, kRegions>(frame.power), static_cast<int>(reader.remaining()));
  if (!categorization) {
    return std::unexpected(std::move(categorization.error()));
  }
  frame.categories = categorization->categories;
  // Each step raises one region's category by one. With 4 control bits the count stays within the
  // 15 balance entries.
  for (int i = 0; i < frame.rate_control; ++i) {
    ++frame.categories[categorization->balances[i]];
  }

  for (int region = 0; region < kRegions; ++region) {
    const double deviation = standard_deviation(tables, frame.power[region]);
    std::span<double, kRegionSize> out(frame.coefficients.data() + region * kRegionSize, kRegionSize);
    // Once the bits have run out, no later region reads vectors.
    if (!frame.ran_out_of_bits && frame.categories[region] < kNoiseCategory) {
      auto result = read_region_vectors(tables, reader, frame.categories[region], deviation, out);
      if (!result) {
        return std::unexpected(std::move(result.error()));
      }
      if (*result == RegionResult::kRanOut) {
        // The whole region and everything above it become noise.
        frame.ran_out_of_bits = true;
        std::fill(out.begin(), out.end(), 0.0);
      }
    }
    // Marking this region and every later one as category 7 makes fill_noise below overwrite all
    // of their coefficients.
    if (frame.ran_out_of_bits) {
      frame.categories[region] = kNoiseCategory;
    }
    // Categories 5 and 6 add noise only where the decoded coefficients are zero. Category 7 fills
    // every coefficient.
    if (frame.categories[region] >= 5) {
      fill_noise(noise_seeds, frame.categories[region], deviation, out);
    }
  }

  if (frame.ran_out_of_bits) {
    // Running out of bits is accepted only at the maximum rate control, 15.
    frame.bad = frame.rate_control != kMaxRateControl;
  } else {
    // When all regions decoded, the unused bits must all be ones.
    frame.bad = !g7221_rest_all_ones(reader);
  }
  for (const int power : frame.power) {
    // Any region power outside -15..24 makes the frame bad, even if it passed the checks above.
    if (power < kGoodPowerMin || power > kGoodPowerMax) {
      frame.bad = true;
    }
  }
  return frame;
}

std::expected<G7221Samples, std::string> decode_g7221_frame(G7221Decoder& decoder,
                                                            std::span<const std::uint8_t> bits) {
  const G7221Tables& tables = g7221_tables();
  // The seeds are parsed from a copy, so a failed parse leaves the decoder untouched. A parse that
  // succeeds commits them even for a bad frame.
  auto seeds = decoder.noise_seeds;
  auto frame = parse_g7221_frame(bits, seeds);
  if (!frame) {
    return std::unexpected(std::move(frame.error()));
  }
  decoder.noise_seeds = seeds;

  std::array<double, kFrameSamples> coefficients;
  if (frame->bad) {
    // Repeat the last good frame once; a second bad frame in a row decodes from silence.
    coefficients = decoder.saved_coefficients;
    // Clearing the saved coefficients after using them means a second bad frame in a row
    // transforms all zeros.
    decoder.saved_coefficients.fill(0.0);
  } else {
    coefficients = frame->coefficients;
    decoder.saved_coefficients = frame->coefficients;
  }

  std::array<double, kFrameSamples> transformed;
  inverse_transform(tables, coefficients, transformed);
  G7221Samples samples;
  // Writes the second half of this frame's transform into old_samples for the next frame's
  // overlap-add.
  overlap_add(tables, transformed, decoder.old_samples, samples);
  return samples;
}

std::expected<G7221Samples, std::string> decode_g7221_vendor_frame(
    G7221Decoder& decoder, std::span<const std::uint8_t, kVendorFrameBytes> frame) {
  // After unscrambling, the frame takes the same path as a plain frame.
  const VendorFrame bits = unscramble_g7221_vendor_frame(frame);
  return decode_g7221_frame(decoder, bits);
}

}  // namespace zx::g7221
