#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "g7221/categorize.hpp"
#include "g7221/g7221_tables.hpp"
#include "g7221/vendor_frame.hpp"

namespace zx::g7221 {

// One voice stream's decoder state; the caller owns it and resets it when a new stream begins.
struct G7221Decoder {
  // Coefficients of the last good frame, repeated once to conceal a bad frame.
  std::array<double, kFrameSamples> saved_coefficients{};
  // Second half of the previous frame's inverse transform, for the overlap-add.
  std::array<double, kHalfFrame> old_samples{};
  std::array<std::uint16_t, 4> noise_seeds{1, 1, 1, 1};

  void reset() { *this = G7221Decoder{}; }
};

using G7221Samples = std::array<std::int16_t, kFrameSamples>;

// What one frame's bits say, before concealment and the transform.
struct G7221Frame {
  std::array<int, kRegions> power{};
  int rate_control = 0;
  // Categories after rate control; regions from the one where the bits ran out on are category 7.
  std::array<int, kRegions> categories{};
  std::array<double, kFrameSamples> coefficients{};
  bool ran_out_of_bits = false;
  // The frame check failed: the decoder conceals this frame instead of playing it.
  bool bad = false;
};

// Parses a G.722.1 frame of any whole number of bytes (320 bits at 16 kbit/s), read most significant bit
// first, and advances the noise generator. Fails with one of the decoder's failure texts.
std::expected<G7221Frame, std::string> parse_g7221_frame(std::span<const std::uint8_t> bits,
                                                         std::array<std::uint16_t, 4>& noise_seeds);

// Decodes one frame of the plain bit stream into 320 samples. On failure the state is unchanged.
std::expected<G7221Samples, std::string> decode_g7221_frame(G7221Decoder& decoder,
                                                            std::span<const std::uint8_t> bits);

// Decodes one 40-byte frame as the receiver sends it. On failure the state is unchanged and the caller
// drops the frame.
std::expected<G7221Samples, std::string> decode_g7221_vendor_frame(
    G7221Decoder& decoder, std::span<const std::uint8_t, kVendorFrameBytes> frame);

}  // namespace zx::g7221
